/*
 * Forwards the two choosing calls to the page manager without answering them, and answers
 * "compressVideo" on the spot.
 */
#include "apis/media_module.h"

#include "app/message_posting.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

QStringList MediaModule::GetApis() const {
  return {QStringLiteral("chooseMedia"), QStringLiteral("compressVideo"), QStringLiteral("chooseVideo")};
}

void MediaModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  if (request.C == QLatin1String("chooseMedia") || request.C == QLatin1String("chooseVideo")) {
    // Set before the post, because the page manager receives the request with this marker.
    request.extraCommand = QStringLiteral("__postmessage_to_appwindow__");
    util::PostToPageManager(request);
  } else if (request.C == QLatin1String("compressVideo")) {
    const std::string source = util::JsonUtil::GetStdString(Params(request), "src");
    // The path comes back unchanged, and the size is the text "0", not a number.
    Answer(request, util::ApiResult::Success(nlohmann::json{{"tempFilePath", source}, {"size", "0"}}));
  }
}

}  // namespace com::quandrel::veltor::service
