// The applet's privacy setting (handed on as text) and its privacy guide page (stored as
// "privacy_guide_page.html" in the code folder).
#include <QDir>
#include <QNetworkReply>
#include <QSaveFile>

#include "api/veltor_open_api.h"
#include "app/json_util.h"
#include "app/log_category.h"
#include "app/path_util.h"
#include "app/veltor_service.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

// The applet id as one path segment of a URL.
QString AppletSegment() {
  return QString::fromLatin1(
      QUrl::toPercentEncoding(service::VelTorService::GetInstance().CurrentApplet().appId));
}

}  // namespace

void VeltorOpenApi::GetAppletPrivacy() {
  const QUrl url = ApiUrl("/runtime/privacy/setting/get/" + AppletSegment());
  OnReplyFinished(SignedGet(url, StampParams({})), [this](QNetworkReply* reply) {
    const QByteArray body = ReadBody(reply);
    VT_LOG(Debug).noquote() << "VeltorOpenApi::GetAppletPrivacy:" << QString::fromUtf8(body);
    emit GetAppletPrivacyDone(reply->error() == QNetworkReply::NoError ? QString::fromUtf8(body) : QString());
  });
}

void VeltorOpenApi::GetPrivacyPageFile() {
  // This path carries the API prefix as fixed text, whatever the configured one is.
  const QUrl url((Config().domain_ + "/api/v1/zeb/runtime/privacy/doc/get/" + AppletSegment()).trimmed(),
                 QUrl::TolerantMode);
  OnReplyFinished(SignedGet(url, StampParams({})), [this](QNetworkReply* reply) {
    const QByteArray body = ReadBody(reply);
    VT_LOG(Debug).noquote() << "VeltorOpenApi::GetPrivacyPageFile:" << QString::fromUtf8(body);
    if (reply->error() == QNetworkReply::NoError) {
      const QString folder = util::PathUtil::MakeAppletCodeDir();
      QDir().mkpath(folder);
      const auto data = JsonUtil::GetValue(JsonUtil::Parse(body.toStdString()), "data");
      QSaveFile file(folder + "/privacy_guide_page.html");
      if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(JsonUtil::GetQString(data, "htmlStr").toUtf8());
        file.commit();
      }
    }
    emit GetPrivacyPageFileDone();
  });
}

}  // namespace com::quandrel::veltor::api
