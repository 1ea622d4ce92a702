// The device report: a description of the device and the host application, sent to the
// platform's performance host with a signature over the body's digest.
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>

#include <veltor/veltor_settings.h>

#include "api/veltor_open_api.h"
#include "app/device_info.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

// Collects device and application data into one JSON body, signs it and posts it without holding
// up or failing anything else. The body's digest enters the signature text together with the nonce
// parameters, and the digest of that text travels in the query. The result is only logged.
void VeltorOpenApi::PublicReport() {
  const auto config = Config();
  const QSize screen = PrimaryScreenSize();
  const Json body{
      {"app_info",
       {{"app_id", ""},
        {"app_version", config.GetAppValue("version").toStdString()},
        {"name", config.GetAppValue("name").toStdString()},
        {"sdk_key", config.sdk_key_.toStdString()},
        {"sdk_version", kSdkVersion}}},
      {"device_info",
       {{"brand", QSysInfo::productType().toStdString()},
        {"device_id", MachineId().toStdString()},
        {"imei", ""},
        {"mac", util::DeviceInfo::GetValue("mac").toStdString()},
        {"model", (QSysInfo::productType() + " " + QSysInfo::currentCpuArchitecture()).toStdString()},
        {"os", QSysInfo::prettyProductName().toStdString()},
        {"os_version", QSysInfo::productVersion().toStdString()},
        {"screen_size", QStringLiteral("%1*%2").arg(screen.width()).arg(screen.height()).toStdString()}}},
      {"report_time", QDateTime::currentMSecsSinceEpoch()}};
  // Serialised once, because the digest and the post must use the same bytes; a second dump would
  // carry its own risk of differing from what was signed.
  const QByteArray text = QByteArray::fromStdString(JsonUtil::DumpStd(body));
  const RequestParams params = NonceParams();
  // Two digests are chained: the upper-case digest of the body becomes part of this text, and the
  // upper-case digest of this text becomes the signature.
  const QString sign_text = SignText(params, "apiKey", SmDigest(QString::fromUtf8(text)).toUpper());
  VT_LOG(Debug).noquote() << "OpenApi::ReportApm body: " << QString::fromUtf8(text);
  // A configured address takes precedence over the built-in one.
  const QString base = performance_report_url_.isEmpty() ? QString::fromLatin1(settings::kPerformanceReportUrl)
                                                         : performance_report_url_;
  // Trimmed before the path is appended, since a trailing space would otherwise end up in the
  // middle of the address.
  QUrl url(base.trimmed() + "/api/v1/teamwork/data/common/collect", QUrl::TolerantMode);
  SetQuery(url, params, SmDigest(sign_text).toUpper());
  OnReplyFinished(network_manager_->post(BuildRequest(url, {}), text),
                  [this](QNetworkReply* reply) { OnPublicReportFinished(reply); });
}

// Fail is not called on an error, so a lost report never reaches the launch.
void VeltorOpenApi::OnPublicReportFinished(QNetworkReply* reply) {
  if (reply->error() == QNetworkReply::NoError) {
    VT_LOG(Info).noquote() << "PublicReport success!";
  } else {
    VT_LOG(Info).noquote() << "PublicReport error! " << reply->errorString() << " " << QString::fromUtf8(ReadBody(reply));
  }
}

}  // namespace com::quandrel::veltor::api
