// The applet's privacy setting (handed on as text) and its privacy guide page (stored as
// "privacy_guide_page.html" in the code folder).
#include <QNetworkReply>

#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/private_files.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

// The stored guide as the view reads it. The server's text rarely says its own encoding, and
// a local page without one is read in the browser's default, which garbles Chinese: a
// leading byte-order mark names UTF-8 before anything else is read, without changing the
// document itself.
QByteArray GuideDocument(const QString& html) {
  static const QByteArray kUtf8Mark("\xEF\xBB\xBF");
  QString text = html;
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return kUtf8Mark + text.toUtf8();
}

// The applet id as one path segment of a URL.
QString AppletSegment() {
  return QString::fromLatin1(
      QUrl::toPercentEncoding(service::VelTorService::GetInstance().applet_.appId));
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
    const auto data = JsonUtil::GetValue(JsonUtil::Parse(body.toStdString()), "data");
    // A reply without a page text leaves the earlier page as it was.
    if (reply->error() == QNetworkReply::NoError && data.contains("htmlStr") && data["htmlStr"].is_string()) {
      const QString folder = util::PathUtil::MakeAppletCodeDir();
      // Replaced as a whole, or left as it was when it cannot be written.
      if (folder.isEmpty() || !util::PrivateFiles::MakePath(folder) ||
          !WriteFile(folder + "/privacy_guide_page.html", GuideDocument(JsonUtil::GetQString(data, "htmlStr")))) {
        VT_LOG(Error).noquote() << "VeltorOpenApi::GetPrivacyPageFile: the page cannot be written";
      }
    }
    emit GetPrivacyPageFileDone();
  });
}

}  // namespace com::quandrel::veltor::api
