/*
 * Sorts a page's requests by type and passes them on as records stamped with the view's own page
 * model. OnQuery serves the asynchronous way: custom records go out with the callback, invoke goes
 * to the command chain, and other types go to a receiver chosen by page kind. OnPrompt uses the
 * same chain but reads the result from a local JSON value. Both build their record through
 * RecordFromPage, so neither takes the page identity from the request.
 */
#include "webview/bridge_query_handler.h"

#include "app/message_posting.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::webview {

namespace JsonUtil = util::JsonUtil;

BridgeQueryHandler::BridgeQueryHandler(std::shared_ptr<domain::PageModel> page_model)
    : BridgeQueryHandler(page_model, std::make_shared<CommandInvoker>(page_model)) {}

BridgeQueryHandler::BridgeQueryHandler(std::shared_ptr<domain::PageModel> page_model,
                                       std::shared_ptr<CommandInvoker> invoker)
    : page_model_(std::move(page_model)), command_invoker_(std::move(invoker)) {}

domain::VelTorBridgeModel BridgeQueryHandler::RecordFromPage(const nlohmann::json& request,
                                                             const domain::PageModel& page) {
  domain::VelTorBridgeModel record(request);
  // Both assignments follow the constructor so that they overwrite whatever the request supplied
  // for these fields.
  record.extraCommand.clear();
  record.pageModel = page;
  return record;
}

bool BridgeQueryHandler::OnQuery(const QString& request, std::shared_ptr<domain::RouterCallback> callback) {
  const nlohmann::json parsed = JsonUtil::Parse(request.toStdString());
  if (parsed.is_null()) {
    VT_LOG(Critical) << "js解析错误";
    if (callback) callback->Failure(404, JsonUtil::Dump(nlohmann::json{{"errMsg", "js解析错误"}}));
    return true;
  }
  domain::VelTorBridgeModel record = RecordFromPage(parsed, *page_model_);
  record.routerCallback = callback;
  const domain::PageType kind = record.pageModel.kind;

  // Returns without the closing "ok": the bridge's callback accepts one answer, and a success sent
  // here would use it up before the receiver could reply.
  if (record.type == QLatin1String("custom")) {
    util::PostToCallbackManager(record);
    return true;
  }
  if (record.type == QLatin1String("invoke")) {
    if (command_invoker_ && !record.C.isEmpty()) {
      if (util::LogCategory::Trace().isInfoEnabled()) {
        VT_LOG(Trace).noquote() << QStringLiteral("invoke Api[vc.%1][params:%2]").arg(record.C, record.paramsString);
      }
      if (util::LogCategory::Debug().isInfoEnabled()) {
        VT_LOG(Debug).noquote() << QStringLiteral("invoke Api[vc.%1]").arg(record.C);
      }
      // No result is collected here. The API's answer reaches the page as a callback script, apart
      // from the "ok" below, which says nothing about the API's outcome.
      command_invoker_->Execute(
          QLatin1String(kind == domain::kPageWebView ? kTargetWebview : kTargetApplet), record, nullptr);
    }
  } else {
    if (util::LogCategory::Trace().isInfoEnabled()) VT_LOG(Trace).noquote() << request;
    if (kind == domain::kPageWebView) {
      util::PostH5ToPageManager(record);
    } else if (kind == domain::kPageService) {
      // The service view's own messages are routed by their event, never by a "C" they carry.
      util::RelayToServicePage(record);
    } else {
      util::PostToPageManager(record);
    }
  }
  if (callback) callback->Success(QStringLiteral("ok"));
  return true;
}

BridgeQueryHandler::PromptOutcome BridgeQueryHandler::OnPrompt(const QString& request, QString* answer) {
  const nlohmann::json parsed = JsonUtil::Parse(request.toStdString());
  if (parsed.is_null()) return PromptOutcome::kNotJson;
  if (!parsed.is_object()) return PromptOutcome::kNotObject;
  domain::VelTorBridgeModel record = RecordFromPage(parsed, *page_model_);
  nlohmann::json result;
  command_invoker_->Execute(QLatin1String(kTargetApplet), record, &result);
  // A result still null becomes an object so that it can carry errMsg: with C "login" the answer
  // is {"errMsg":"login:ok"}. Other JSON, such as an array, is returned unchanged.
  if (result.is_null()) result = nlohmann::json::object();
  if (result.is_object() && !result.contains("errMsg")) {
    result["errMsg"] = JsonUtil::GetStdString(parsed, "C") + ":ok";
  }
  *answer = JsonUtil::Dump(result);
  return PromptOutcome::kAnswered;
}

}  // namespace com::quandrel::veltor::webview
