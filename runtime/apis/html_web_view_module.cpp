/*
 * Marks the listed calls for the web view and posts them to the page manager, giving no answer
 * itself; other names are dropped.
 */
#include "apis/html_web_view_module.h"

#include "app/message_posting.h"

namespace com::quandrel::veltor::service {

QStringList HtmlWebViewModule::GetApis() const {
  return {QStringLiteral("insertHTMLWebView"), QStringLiteral("updateHTMLWebView"),
          QStringLiteral("base64ToTempFilePath")};
}

void HtmlWebViewModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  if (!GetApis().contains(request.C)) return;
  // The mark must be set before the request is posted.
  request.extraCommand = QStringLiteral("__postmessage_to_webview__");
  util::PostToPageManager(request);
}

}  // namespace com::quandrel::veltor::service
