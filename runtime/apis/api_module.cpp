/*
 * Gives modules their shared defaults and the helpers that read arguments and send answers. A
 * module parses with Params and ends with Answer or Fail, where Fail is an Answer built from a
 * reason.
 */
#include "apis/api_module.h"

#include <utility>

#include "domain/api_callbacks.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

// Page() dereferences the record unchecked, so a null page is replaced by an empty one.
ApiModule::ApiModule(std::shared_ptr<domain::PageModel> page) : page_(std::move(page)) {
  if (!page_) page_ = std::make_shared<domain::PageModel>();
}

ApiModule::~ApiModule() = default;

bool ApiModule::IsWebModule() const { return false; }

QHash<QString, QString> ApiModule::GetScopes() const { return {}; }

nlohmann::json ApiModule::Params(const domain::VelTorBridgeModel& request) {
  // No arguments at all is common and no fault worth a log line.
  if (request.paramsString.isEmpty()) return nullptr;
  return JsonUtil::Parse(request.paramsString.toStdString());
}

void ApiModule::Answer(const domain::VelTorBridgeModel& request, const util::ApiResult& result) {
  if (!request.callbacks) return;
  // Copies of a request share one callbacks object, so an answer through one copy affects them
  // all.
  util::ApiCallbacks::Invoke(result, std::move(*request.callbacks));
}

void ApiModule::Fail(const domain::VelTorBridgeModel& request, const QString& reason) {
  Answer(request, JsonUtil::MakeErrMsg(reason));
}

}  // namespace com::quandrel::veltor::service
