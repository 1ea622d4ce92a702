// QR-code launch: resolve the code at the platform server, open and check the sealed
// information, adopt the applet it names, take the single-instance lock, announce the
// runtime and fetch the applet as the code's type demands.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <vector>

#include "api/launch_query_params.h"
#include "api/veltor_open_api.h"
#include "app/error_code_table.h"
#include "app/instance_guard.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using service::VelTorBootConfig;
using service::VelTorService;

namespace {

// A name the table does not hold gives a default-constructed error code instead of failing.
util::ErrorCode Row(const char* name) { return util::ErrorCodeTable::Find(name).value_or(util::ErrorCode{}); }

// Only the configured platform server receives a signed QR request.
bool SameServer(const QUrl& url, const QString& domain) {
  // Scheme, host and port must all agree. Host names are compared without regard to case, and a
  // missing port counts as the scheme's default, so an https address without a port equals the
  // same one with 443.
  const QUrl server(domain.trimmed(), QUrl::TolerantMode);
  return url.isValid() && !url.host().isEmpty() && url.scheme() == server.scheme() &&
         url.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
         url.port(url.scheme() == "https" ? 443 : 80) == server.port(server.scheme() == "https" ? 443 : 80);
}

// Opens text sealed with the AES content codec; false when it cannot be opened.
bool OpenQrInfo(const QString& sealed, std::string* text) {
  const QByteArray input = sealed.toUtf8();
  if (input.isEmpty()) return false;
  std::vector<char> out(static_cast<size_t>(input.size()) + 100, '\0');
  // Goes in as the room available in the buffer and comes back as the length of the opened text.
  uint32_t len = static_cast<uint32_t>(out.size());
  if (vt_sdkcore_decode_aes_content(input.constData(), static_cast<uint32_t>(input.size()), out.data(), &len) != 0) {
    return false;
  }
  // Copies exactly len bytes, so the text neither depends on a closing zero nor includes the
  // unused rest of the buffer.
  text->assign(out.data(), len);
  return true;
}

}  // namespace

// First step of the launch: asks the server what the code stands for and leaves the rest to
// OnGetQrCodeInfoFinished. The configuration is copied once and handed on, so the reply is judged
// by the settings the request was made with.
void VeltorOpenApi::GetQrCodeInfo() {
  const VelTorBootConfig snapshot = Config();
  const QString qr_code = snapshot.GetQrCode();
  const QString info_id = qr_code.split('/').last();
  QUrl url(qr_code.trimmed(), QUrl::TolerantMode);
  // Checked before anything is signed, so a code for another host ends the launch without a
  // request.
  if (!SameServer(url, snapshot.domain_)) {
    VT_LOG(Error).noquote() << "GetQrCodeInfo: the code does not point at the configured server";
    Fail(util::kExtraErrorLaunch, Row(util::ErrorName::kVtQrCodeError));
    return;
  }
  RequestParams params = StampParams({{"infoid", info_id}});
  const QString sign = QString::fromLatin1(Sign(params, {}));
  params.remove("infoid");  // signed, but it already is the last piece of the path
  SetQuery(url, params, sign);
  OnReplyFinished(network_manager_->get(BuildRequest(url, {})),
                  [this, snapshot](QNetworkReply* reply) { OnGetQrCodeInfoFinished(reply, snapshot); });
}

// Checks that the fields needed by each type's fetch are present: "review" needs a sequence,
// "temporary" and "trial" need a codeId, and "release" needs just type and appId.
bool VeltorOpenApi::CheckQrInfo(const Json& info) {
  if (!info.is_object() || !info.contains("type") || !info.contains("appId")) {
    VT_LOG(Error).noquote() << "qr info not contains type or appId";
    return false;
  }
  const auto& type = info["type"];
  // A type that is not a string is unequal to all four texts, so it is rejected here as well.
  if (type != "temporary" && type != "trial" && type != "review" && type != "release") {
    VT_LOG(Error).noquote() << "qr type invalid";
    return false;
  }
  if (type == "review" && !info.contains("sequence")) {
    VT_LOG(Error).noquote() << "qr type review not has sequence";
    return false;
  }
  if ((type == "temporary" || type == "trial") && !info.contains("codeId")) {
    VT_LOG(Error).noquote() << "qr type not review not has codeId";
    return false;
  }
  return true;
}

// Each check ends the launch with its own Fail and return. Nothing is written to the live
// configuration and no lock is taken until the sealed information has been opened and found
// complete.
void VeltorOpenApi::OnGetQrCodeInfoFinished(QNetworkReply* reply, const VelTorBootConfig& snapshot) {
  const auto qr_error = Row(util::ErrorName::kVtQrCodeError);
  if (reply->error() != QNetworkReply::NoError) {
    VT_LOG(Error).noquote() << "GetQrCodeInfo err";
    Fail(util::kExtraErrorLaunch, HandleOpenApiError(reply));
    return;
  }
  const auto body = JsonUtil::Parse(ReadBody(reply).toStdString());
  const auto data = JsonUtil::GetValue(body, "data");
  if (!data.is_object() || !data.contains("url") || !data["url"].is_string()) {
    VT_LOG(Error).noquote() << "GetQrCodeInfo format err";
    Fail(util::kExtraErrorLaunch, qr_error);
    return;
  }
  QString target = JsonUtil::GetQString(data, "url");
  const int hash = target.indexOf('#');
  // QUrl treats everything after "#" as the fragment, so in "/app/#/page?info=abc" it would find
  // no query. With the first "#" removed the text becomes "/app//page?info=abc", and "info" can be
  // read.
  if (hash >= 0) target.remove(hash, 1);
  const QString sealed_info = QUrlQuery(QUrl(target, QUrl::TolerantMode)).queryItemValue("info", QUrl::PrettyDecoded);
  std::string opened;
  // The order matters: opened is filled only when OpenQrInfo succeeds, and it must be valid JSON
  // before Parse sees it.
  if (!OpenQrInfo(sealed_info, &opened) || !JsonUtil::IsValid(opened)) {
    VT_LOG(Error).noquote() << "qr info content parse fail";
    Fail(util::kExtraErrorLaunch, qr_error);
    return;
  }
  const auto info = JsonUtil::Parse(opened);
  VT_LOG(Debug).noquote() << "GetAppletByQrCode qr_info:" << JsonUtil::Dump(info);
  if (!CheckQrInfo(info)) {
    VT_LOG(Error).noquote() << "qr info content invalid";
    Fail(util::kExtraErrorLaunch, qr_error);
    return;
  }
  const auto start = JsonUtil::GetValue(info, "startParams");
  const QString app_id = JsonUtil::GetQString(info, "appId");
  const QString type = JsonUtil::GetQString(info, "type");
  // A reference to the service's own configuration, unlike the snapshot, so what is changed
  // through it holds for the rest of the run.
  auto& live = VelTorService::GetInstance().GetConfig();
  LaunchQueryParams(live, app_id, JsonUtil::GetQString(start, "path"), JsonUtil::GetQString(start, "query"), type);
  // The lock needs the applet id, which is known only once the code has been opened. It comes
  // before the announcement and the fetch, so a second instance of the same applet stops without
  // doing either.
  if (!service::InstanceGuard::Instance().TryLock(app_id, live.domain_)) {
    VT_LOG(Error).noquote() << "GetAppletByQrCode get lock fail exit";
    Fail(util::kExtraErrorLaunch, Row(util::ErrorName::kVtQrCodeSameAppidError));
    return;
  }
  // A missing link does not stop the launch; only the announcement is skipped.
  if (link_) {
    link_->Send("init", MakeIpcInitData());
  } else {
    VT_LOG(Warning).noquote() << "ipc closed, ignore send: init";
  }
  // The type decides how the applet is found: "release" by its id, "review" by id and sequence,
  // and the remaining two by their codeId.
  if (type == QLatin1String("release")) {
    domain::Applet applet;
    applet.appId = app_id;
    applet.appstore = snapshot.domain_md5_;
    GetAppletInfo(applet, false);
  } else if (type == QLatin1String("review")) {
    GetAppletByVersion(app_id, JsonUtil::GetInt(info, "sequence", 0));
  } else {
    // CheckQrInfo has let only four types through, so "temporary" and "trial" arrive here. The
    // information is passed on still sealed, as it came from the address.
    GetBuildInfo(app_id, JsonUtil::GetQString(info, "codeId"), type, sealed_info);
  }
}

}  // namespace com::quandrel::veltor::api
