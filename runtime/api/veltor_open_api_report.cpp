// The device report to the performance host, and the usage upload and report configuration
// that ReportService drives.
#include <QDateTime>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QSysInfo>
#include <QUuid>

#include <veltor/veltor_settings.h>

#include "api/report_service.h"
#include "api/veltor_open_api.h"
#include "app/device_info.h"
#include "app/json_util.h"
#include "app/log_category.h"
#include "app/veltor_service.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

std::string MachineId() { return QSysInfo::machineUniqueId().toStdString(); }

// Width first: the device report's order.
std::string ScreenSize() {
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                                      : nullptr;
  const QRect g = screen ? screen->geometry() : QRect();
  return QStringLiteral("%1*%2").arg(g.right() - g.left() + 1).arg(g.bottom() - g.top() + 1).toStdString();
}

}  // namespace

void VeltorOpenApi::PublicReport() {
  const auto config = Config();
  const Json body{
      {"app_info",
       {{"app_id", ""},
        {"app_version", config.GetAppValue("version").toStdString()},
        {"name", config.GetAppValue("name").toStdString()},
        {"sdk_key", config.sdk_key_.toStdString()},
        {"sdk_version", kSdkVersion}}},
      {"device_info",
       {{"brand", QSysInfo::productType().toStdString()},
        {"device_id", MachineId()},
        {"imei", ""},
        {"mac", util::DeviceInfo::GetValue("mac").toStdString()},
        {"model", (QSysInfo::productType() + " " + QSysInfo::currentCpuArchitecture()).toStdString()},
        {"os", QSysInfo::prettyProductName().toStdString()},
        {"os_version", QSysInfo::productVersion().toStdString()},
        {"screen_size", ScreenSize()}}},
      {"report_time", QDateTime::currentMSecsSinceEpoch()}};
  const QByteArray text = QByteArray::fromStdString(JsonUtil::DumpStd(body));
  const RequestParams params{{"nonce", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {"timestamp", QString::number(QDateTime::currentSecsSinceEpoch() * 1000)}};
  QString sign_text;
  for (auto it = params.cbegin(); it != params.cend(); ++it) sign_text += it.key() + "=" + it.value() + "&";
  sign_text += "apiKey=" + SmDigest(QString::fromUtf8(text)).toUpper();
  VT_LOG(Debug).noquote() << "OpenApi::ReportApm body: " << QString::fromUtf8(text);
  const QString base = performance_report_url_.isEmpty() ? QString::fromLatin1(settings::kPerformanceReportUrl)
                                                         : performance_report_url_;
  QUrl url(base.trimmed() + "/api/v1/teamwork/data/common/collect", QUrl::TolerantMode);
  SetQuery(url, params, SmDigest(sign_text).toUpper());
  OnReplyFinished(network_manager_->post(BuildRequest(url, {}), text),
                  [this](QNetworkReply* reply) { OnPublicReportFinished(reply); });
}

void VeltorOpenApi::OnPublicReportFinished(QNetworkReply* reply) {
  if (reply->error() == QNetworkReply::NoError) {
    VT_LOG(Info).noquote() << "PublicReport success!";
  } else {
    VT_LOG(Info).noquote() << "PublicReport error! " << reply->errorString() << " " << QString::fromUtf8(ReadBody(reply));
  }
}

void VeltorOpenApi::ReportApm(const Json& data, std::function<void(bool)> done) {
  const auto params = StampParams({});
  const Json extra{{"data", data}, {"exp", {{"deviceUuid", MachineId()}}}};
  QNetworkReply* reply = SignedPost(ApiUrl("/runtime/data-report/apm/private"), params, extra);
  VT_LOG(Debug).noquote() << "OpenApi::ReportApm body: " << QString::fromStdString(JsonUtil::DumpStd(extra));
  OnReplyFinished(reply, [this, done](QNetworkReply* r) { OnReportApmFinished(r, done); });
}

void VeltorOpenApi::OnReportApmFinished(QNetworkReply* reply, const std::function<void(bool)>& done) {
  const bool sent = reply->error() == QNetworkReply::NoError;
  if (sent) {
    VT_LOG(Debug).noquote() << "OpenApi::ReportApm ok";
    const auto body = JsonUtil::Parse(ReadBody(reply).toStdString());
    if (body.is_object() && body.contains("data")) {
      service::ReportService::GetInstance().UpdateConfigByJson(body["data"], false);
    }
  } else {
    VT_LOG(Error).noquote() << "OpenApi::ReportApm error: " << reply->errorString();
  }
  if (done) done(sent);
}

void VeltorOpenApi::GetReportConfig() {
  const auto params = StampParams({{"deviceUuid", QString::fromStdString(MachineId())}});
  OnReplyFinished(SignedGet(ApiUrl("/runtime/data-report/config"), params),
                  [this](QNetworkReply* reply) { OnGetReportConfigFinished(reply); });
}

void VeltorOpenApi::OnGetReportConfigFinished(QNetworkReply* reply) {
  if (reply->error() != QNetworkReply::NoError) {
    Fail(util::kExtraErrorSide, HandleOpenApiError(reply));
    return;
  }
  const QByteArray text = ReadBody(reply);
  const auto body = JsonUtil::Parse(text.toStdString());
  VT_LOG(Debug).noquote() << "OpenApi::GetReportConfig [" << QString::fromUtf8(text) << "]";
  if (body.is_object() && body.contains("data")) {
    service::ReportService::GetInstance().UpdateConfigByJson(body["data"], true);
  }
}

}  // namespace com::quandrel::veltor::api
