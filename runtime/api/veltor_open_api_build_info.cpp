// Temporary, trial and review versions of an applet: fetched from the server at every
// launch, never from the applet-information cache.
#include <QNetworkReply>

#include "api/launch_timeline.h"
#include "api/open_api_errors.h"
#include "api/veltor_open_api.h"
#include "app/error_code_table.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;
using service::VelTorService;
using service::PackageStore;

// Fetches an applet description that is not the normally released one, either by a code id with a
// sealed text or by an explicit version number. Both requests end in the same reply handler, which
// passes the body to DownloadTemporaryApplet. There the applet is built, its domain lists are put
// in force and its package is downloaded unless the files are already present. The applet id and
// domain hash are captured when the request is sent and travel with it. Nothing here writes to the
// applet-information repository.
void VeltorOpenApi::GetBuildInfo(const QString& app_id, const QString& code_id, const QString& type,
                                 const QString& sealed_info) {
  const auto config = Config();
  // Held as text because the signature covers text. Types other than trial keep the empty array.
  QString ext_list = "[]";
  if (type == QLatin1String("trial")) {
    const QString user = config.GetQrUserId();
    // A trial without a user is refused before any request leaves.
    if (user.isEmpty()) {
      VT_LOG(Error).noquote() << "GetBuildInfo trail type not has trail userId";
      Fail(util::kExtraErrorLaunch, util::ErrorCodeTable::Find(util::ErrorName::kVtTrailUserEmptyError).value());
      return;
    }
    // The entry's key is userId in both forms; what changes is the field holding the id,
    // encryptedUserId or value. A plain user u1 gives {"key":"userId","value":"u1"}.
    const Json entry = config.GetEncryptUserId()
                           ? Json{{"encryptedUserId", EncryptText(user).toStdString()}, {"key", "userId"}}
                           : Json{{"key", "userId"}, {"value", user.toStdString()}};
    ext_list = JsonUtil::Dump(Json::array({entry}));
  }
  const auto params = StampParams({{"apiServer", config.domain_},
                                   {"codeId", code_id},
                                   {"confList", "[]"},
                                   {"extList", ext_list},
                                   {"type", type}});
  // The arrays are signed as the texts above and sent as the arrays they hold.
  const Json extra{{"confList", Json::array()}, {"extList", JsonUtil::Parse(ext_list.toStdString())}};
  // The signature is made from the full set, but the two texts are taken out of the body's
  // parameters because extra supplies them as real arrays. Left in, each name would be given
  // twice, once as text and once as an array.
  RequestParams body_params = params;
  body_params.remove("confList");
  body_params.remove("extList");
  QNetworkRequest request = BuildRequest(ApiUrl("/runtime/build/app-info"), {});
  request.setRawHeader("zeb-qrcode-sign", sealed_info.toUtf8());
  QNetworkReply* reply = network_manager_->post(request, PostBody(body_params, Sign(params, {}), extra));
  // Copied now so that the applet belongs to the domain the request was made for, even if the
  // configuration changes before the reply.
  const QString domain_hash = config.domain_md5_;
  OnReplyFinished(reply, [this, app_id, domain_hash](QNetworkReply* r) {
    OnGetBuildInfoFinished(r, app_id, domain_hash, false);
  });
}

void VeltorOpenApi::GetAppletByVersion(const QString& app_id, int32_t version) {
  const auto config = Config();
  // Encoding keeps the id within one path segment: a/b becomes a%2Fb instead of adding a level to
  // the path.
  const QString path = "/runtime/app/" + QString::fromLatin1(QUrl::toPercentEncoding(app_id)) + "/" +
                       QString::number(version);
  const QString domain_hash = config.domain_md5_;
  OnReplyFinished(SignedGet(ApiUrl(path), StampParams({})), [this, app_id, domain_hash](QNetworkReply* r) {
    OnGetBuildInfoFinished(r, app_id, domain_hash, true);
  });
}

// The versioned flag affects only the log; errors and answers are handled alike for both requests.
void VeltorOpenApi::OnGetBuildInfoFinished(QNetworkReply* reply, const QString& app_id, const QString& domain_hash,
                                           bool versioned) {
  LaunchTimeline::Instance().Record("GetAppletInfo finished", 3);
  if (reply->error() != QNetworkReply::NoError) {
    if (versioned) VT_LOG(Error).noquote() << "GetAppletByVersion err";
    Fail(util::kExtraErrorLaunch, HandleOpenApiError(reply));
    return;
  }
  DownloadTemporaryApplet(app_id, domain_hash, QString::fromUtf8(ReadBody(reply)));
}

void VeltorOpenApi::DownloadTemporaryApplet(const QString& app_id, const QString& domain_hash, const QString& body) {
  domain::Applet applet;
  // Both fields are set before FromJson runs, so whatever the answer supplies for them takes
  // precedence.
  applet.appId = app_id;
  applet.appstore = domain_hash;
  const auto json = JsonUtil::Parse(body.toStdString());
  VT_LOG(Debug).noquote() << "build info DownloadTemporaryApplet:" << JsonUtil::Dump(json);
  domain::Applet::FromJson(json, applet);
  if (PackageStore::IsEmptyJson(json) || applet.appId.isEmpty()) {
    VT_LOG(Error).noquote() << "data error, appid is empty";
    Fail(util::kExtraErrorLaunch, OpenApiErrors::ServerDataError());
    return;
  }
  // Set without a comparison, unlike in the gray-release path, since there is no earlier applet to
  // compare with.
  VelTorService::GetInstance().SetDomainLists(applet);
  const Json start = StartPackageOf(applet);
  if (PackageStore::IsEmptyJson(start)) {
    VT_LOG(Error).noquote() << "package data loss";
    Fail(util::kExtraErrorLaunch, OpenApiErrors::PackageDataLoss());
    return;
  }
  DownloadAppletLogo(applet);
  DownloadMenuIcons(applet);
  // With all files present the launch is finished here. The flag is false, as it is when
  // CompleteAppletPackage reports a finished download, so listeners see the same signal either
  // way.
  if (PackageStore::PackageFilesExist(applet, start)) {
    emit DownloadAppletDone(applet, false);
    return;
  }
  DownloadApplet(util::kExtraErrorLaunch, applet, start, Json());
}

}  // namespace com::quandrel::veltor::api
