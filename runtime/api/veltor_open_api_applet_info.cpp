// Applet information: the gray-release description of the applet, stored, then either the
// package downloads of a fresh start or the comparison of a cached start.
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/veltor_open_api.h"
#include "app/device_info.h"
#include "app/performance_recorder.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/applet_info_repository.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using service::PackageStore;
using service::VelTorService;

// Asks the server for the gray-release description of an applet and turns the answer into a launch
// or a reported failure. One shared request object travels through the asynchronous steps: an
// optional question to the host, the signed post and the reply. Whether the applet came from the
// cache is settled once, just before sending, and decides how the reply is handled. A cached start
// goes on with the applet it already has and fetches differences for later, while a fresh start
// depends on the answer, stores it and downloads the start package. A transport error is reported
// through Fail on both paths.
struct VeltorOpenApi::AppletInfoRequest {
  domain::Applet applet;
  // When true, a good answer still ends in OfflineFileError, but the stored data and packages are
  // refreshed before that failure is reported.
  bool offline_failed = false;
  bool cached = false;
  int64_t send_time = 0;
};

namespace {

// A missing cache state counts as a fresh start.
bool AppletTakenFromCache() {
  const auto& state = VelTorService::GetInstance().cache_state_;
  return state && state->applet_state == 2;
}

}  // namespace

// Gives both kinds of applet the same shape for the download code. Without sub-packages the object
// is built from the applet's own fields, and its five keys are present even when their texts are
// empty.
VeltorOpenApi::Json VeltorOpenApi::StartPackageOf(const domain::Applet& applet) {
  if (applet.hasSubPackages) return service::PackageStore::GetStartPackage(applet);
  return Json{{"name", applet.name.toStdString()},
              {"fileMd5", applet.fileMd5.toStdString()},
              {"fileUrl", applet.url.toStdString()},
              {"vkpkgUrl", applet.vkpkgUrl.toStdString()},
              {"vkpkgSha256", applet.vkpkgSha256.toStdString()}};
}

void VeltorOpenApi::GetAppletInfo(const domain::Applet& applet, bool offline_failed) {
  auto request = std::make_shared<AppletInfoRequest>();
  request->applet = applet;
  request->offline_failed = offline_failed;
  // Without a link, or when the host does not offer the method, there is nothing to wait for and
  // the request leaves at once with no extra criteria.
  if (!link_ || !link_->IsProxyMethod("gray_release")) {
    GetAppletInfoRequest(request, Json::object());
    return;
  }
  // The host's criteria join the request; a host that never answers must not hold the
  // launch, so the request leaves without them once the method's time is up.
  auto answered = std::make_shared<bool>(false);
  // The link and the timer each hold a copy of this closure, so the flag has to be shared between
  // the copies. Whichever comes first sends the request and the other does nothing: with a limit
  // of 500 ms, an answer after 700 ms is dropped.
  auto proceed = [this, request, answered](const Json& answer) {
    if (*answered) return;
    *answered = true;
    GetAppletInfoRequest(request, answer);
  };
  link_->RequestProxyMethod("gray_release", Json::object(), proceed);
  // Having this object as the timer's context cancels the call if the object is destroyed before
  // the time is up.
  QTimer::singleShot(link_->ProxyMethodTimeoutMs("gray_release"), this, [proceed] { proceed(Json::object()); });
}

void VeltorOpenApi::GetAppletInfoRequest(const std::shared_ptr<AppletInfoRequest>& request, const Json& host_answer) {
  LaunchTimeline::Instance().Record("GetAppletInfo start", 3);
  const auto config = Config();
  Json conf_list = Json::array({Json{{"key", "netType"}, {"value", "wifi"}},
                                Json{{"key", "dRunTimeVer"}, {"value", kSdkVersion}}});
  const QString user = config.current_user_id_;
  // A known user is named by exactly one entry, encrypted or plain as the configuration says; an
  // empty user id adds none.
  if (!user.isEmpty()) {
    conf_list.push_back(config.GetEncryptUserId()
                            ? Json{{"key", "encryptedUserId"}, {"value", EncryptText(user).toStdString()}}
                            : Json{{"key", "xUserId"}, {"value", user.toStdString()}});
  }
  // Host criteria follow the built-in ones, and values that are not strings are skipped:
  // {"city":"x","level":3} adds only the city entry. The empty object of a timeout adds nothing.
  if (host_answer.is_object()) {
    for (const auto& [key, value] : host_answer.items()) {
      if (value.is_string()) conf_list.push_back(Json{{"key", key}, {"value", value}});
    }
  }
  const auto params = StampParams({{"appId", request->applet.appId}});
  QNetworkRequest http = BuildRequest(ApiUrl("/runtime/gray-release/app"), {});
  // Kept in the request because the cache state could change while the reply is under way; the
  // reply must be judged by the same mode that decided whether the hashcode was sent.
  request->cached = AppletTakenFromCache();
  if (request->cached) http.setRawHeader("hashcode", request->applet.hashcode.toUtf8());
  // Sent also when the device has no id: an empty value, never a missing header.
  const QByteArray device_id = util::DeviceInfo::GetValue("uuid").toUtf8();
  http.setRawHeader("zeb-device-id", device_id.isNull() ? QByteArray("") : device_id);
  QNetworkReply* reply =
      network_manager_->post(http, PostBody(params, Sign(params, {}), Json{{"confList", std::move(conf_list)}}));
  request->send_time = QDateTime::currentMSecsSinceEpoch();
  OnReplyFinished(reply, [this, request](QNetworkReply* r) { OnGetAppletInfoFinished(r, request); });
}

void VeltorOpenApi::OnGetAppletInfoFinished(QNetworkReply* reply, const std::shared_ptr<AppletInfoRequest>& request) {
  LaunchTimeline::Instance().Record("GetAppletInfo finished", 3);
  if (reply->error() != QNetworkReply::NoError) {
    Fail(util::kExtraErrorLaunch, HandleOpenApiError(reply));
    return;
  }
  const QString body = QString::fromUtf8(ReadBody(reply));
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  util::PerformanceRecorder::GetInstance().Add("navigation", "appInfo", request->send_time, now,
                                               static_cast<int32_t>(now - request->send_time));
  const domain::Applet& requested = request->applet;
  domain::Applet fresh;
  fresh.appstore = requested.appstore;
  const auto json = JsonUtil::Parse(body.toStdString());
  VT_LOG(Debug).noquote() << "GetAppletInfo: " << JsonUtil::Dump(json);
  domain::Applet::FromJson(json, fresh);
  // An equal hashcode means nothing changed, so the applet already held stands in for the answer.
  // All the comparisons that follow then find no difference, and neither the record nor the
  // package is renewed.
  if (request->cached && fresh.hashcode == requested.hashcode) fresh = requested;
  if (!request->cached && (PackageStore::IsEmptyJson(json) || fresh.appId.isEmpty())) {
    VT_LOG(Error).noquote() << "data error, appid is empty";
    Fail(util::kExtraErrorLaunch, OpenApiErrors::ServerDataError());
    return;
  }
  // The lists are handed to the service only when one of them differs from those of the requested
  // applet.
  if (fresh.domainWhitelist != requested.domainWhitelist || fresh.domainBlacklist != requested.domainBlacklist) {
    VelTorService::GetInstance().SetDomainLists(fresh);
  }
  if (request->cached) {
    OnGetAppletInfoCached(requested, fresh, body, request->offline_failed);
  } else {
    OnGetAppletInfoFresh(fresh, body, request->offline_failed);
  }
}

// Refreshes what the next start will use while the present one keeps the requested applet. The
// downloads are started before offline_failed is looked at, so a launch that fails here still
// brings in the new version.
void VeltorOpenApi::OnGetAppletInfoCached(const domain::Applet& requested, const domain::Applet& fresh,
                                          const QString& body, bool offline_failed) {
  if (fresh.logo != requested.logo) DownloadAppletLogo(fresh);
  PromotePendingLogo(fresh);
  DownloadMenuIcons(fresh);
  if (fresh.hashcode != requested.hashcode) service::AppletInfoRepository::UpsertModel(body);
  // Version and hashcode are compared separately. If the hashcode changes while the version stays
  // 7, the record is rewritten but no package is fetched and the signal carries false.
  const bool has_new_version = fresh.version != requested.version;
  if (has_new_version) DownloadPackage(fresh);
  if (offline_failed) {
    Fail(util::kExtraErrorLaunch, OpenApiErrors::OfflineFileError());
    return;
  }
  // Emits the requested applet, not the fresh one, because the new package may still be arriving;
  // the flag tells listeners that another version was found.
  emit DownloadAppletDone(requested, has_new_version);
}

void VeltorOpenApi::OnGetAppletInfoFresh(const domain::Applet& fresh, const QString& body, bool offline_failed) {
  service::AppletInfoRepository::UpsertModel(body);
  DownloadAppletLogo(fresh);
  DownloadMenuIcons(fresh);
  const Json start = StartPackageOf(fresh);
  if (PackageStore::IsEmptyJson(start)) {
    VT_LOG(Error).noquote() << "package data loss";
    Fail(util::kExtraErrorLaunch, OpenApiErrors::PackageDataLoss());
    return;
  }
  // The package is still requested so that it can be there for a later start, but this launch gets
  // the failure instead of going through DownloadApplet.
  if (offline_failed) {
    DownloadPackage(fresh);
    Fail(util::kExtraErrorLaunch, OpenApiErrors::OfflineFileError());
    return;
  }
  DownloadApplet(util::kExtraErrorLaunch, fresh, start, Json::array());
}

}  // namespace com::quandrel::veltor::api
