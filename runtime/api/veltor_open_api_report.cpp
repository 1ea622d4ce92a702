// The usage upload and the report configuration that ReportService drives.
#include <QNetworkReply>

#include "api/report_service.h"
#include "api/veltor_open_api.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

// The payload and the device id travel together in the JSON body, while the stamped parameters get
// no field of their own from here. The outcome comes later through OnReportApmFinished, so the
// reply handler keeps its own copy of done.
void VeltorOpenApi::ReportApm(const Json& data, std::function<void(bool)> done) {
  const auto params = StampParams({});
  const Json extra{{"data", data}, {"exp", {{"deviceUuid", MachineId().toStdString()}}}};
  QNetworkReply* reply = SignedPost(ApiUrl("/runtime/data-report/apm/private"), params, extra);
  VT_LOG(Debug).noquote() << "OpenApi::ReportApm body: " << QString::fromStdString(JsonUtil::DumpStd(extra));
  OnReplyFinished(reply, [this, done](QNetworkReply* r) { OnReportApmFinished(r, done); });
}

void VeltorOpenApi::OnReportApmFinished(QNetworkReply* reply, const std::function<void(bool)>& done) {
  // Only the network outcome counts: a reply that arrives but whose body cannot be used still
  // reports true to done.
  const bool sent = reply->error() == QNetworkReply::NoError;
  if (sent) {
    VT_LOG(Debug).noquote() << "OpenApi::ReportApm ok";
    const auto body = JsonUtil::Parse(ReadBody(reply).toStdString());
    // The check must come first: reading a missing key from a constant JSON object with [] is
    // undefined behaviour.
    if (body.is_object() && body.contains("data")) {
      // Passes false where the explicit configuration fetch passes true, so the service can tell
      // the two sources apart.
      service::ReportService::GetInstance().UpdateConfigByJson(body["data"], false);
    }
  } else {
    VT_LOG(Error).noquote() << "OpenApi::ReportApm error: " << reply->errorString();
  }
  if (done) done(sent);
}

void VeltorOpenApi::GetReportConfig() {
  const auto params = StampParams({{"deviceUuid", MachineId()}});
  OnReplyFinished(SignedGet(ApiUrl("/runtime/data-report/config"), params),
                  [this](QNetworkReply* reply) { OnGetReportConfigFinished(reply); });
}

void VeltorOpenApi::OnGetReportConfigFinished(QNetworkReply* reply) {
  if (reply->error() != QNetworkReply::NoError) {
    // A failed fetch ends here and hands ReportService nothing.
    Fail(util::kExtraErrorSide, HandleOpenApiError(reply));
    return;
  }
  // The text is kept because both the parser and the log need it, and a network reply gives its
  // bytes out only once.
  const QByteArray text = ReadBody(reply);
  const auto body = JsonUtil::Parse(text.toStdString());
  VT_LOG(Debug).noquote() << "OpenApi::GetReportConfig [" << QString::fromUtf8(text) << "]";
  if (body.is_object() && body.contains("data")) {
    service::ReportService::GetInstance().UpdateConfigByJson(body["data"], true);
  }
}

}  // namespace com::quandrel::veltor::api
