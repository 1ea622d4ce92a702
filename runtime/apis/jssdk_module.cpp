/*
 * Serves calls from web pages by unpacking an inner API name and running it. Invoke passes
 * "webapicallback" on to the link and sends "invokeMiniProgramAPI" to RunInner, which tries
 * storage first, then network, files and information, and last the page and navigation commands.
 * Calls finished here are answered directly; the others take the request's callbacks along, so the
 * service, page manager or service page that ends the work can answer.
 */
#include "apis/jssdk_module.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include "apis/api_seams.h"
#include "apis/file_module.h"
#include "apis/network_module.h"
#include "apis/network_requests.h"
#include "apis/system_info_module.h"
#include "app/message_posting.h"
#include "app/veltor_service.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/file_service.h"
#include "storage/applet_storage.h"

namespace com::quandrel::veltor::service {

using util::ApiResult;
using util::JsonUtil::MakeErrMsg;

namespace {

bool OneOf(const QString& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (name == QLatin1String(candidate)) return true;
  }
  return false;
}

// The storage operation of an inner name, in the current applet's namespace, as the
// storage module runs it.
bool RunStorage(const QString& name, const nlohmann::json& params, ApiResult* result) {
  // The return value only says whether the name was a storage one. A storage operation that fails
  // still returns true, with its failure in result, so that RunInner answers it and stops looking.
  AppletStorage& storage = AppletStorage::GetInstance();
  const QString first;
  const QString second = VelTorService::GetInstance().applet_.appId;
  if (name == QLatin1String("setStorage")) {
    *result = storage.SetItem(first, second, params);
  } else if (name == QLatin1String("getStorage")) {
    *result = storage.GetItem(first, second, params);
  } else if (name == QLatin1String("getStorageInfo")) {
    *result = storage.GetInfo(first, second);
  } else if (name == QLatin1String("removeStorage")) {
    *result = storage.RemoveItem(first, second, params);
  } else if (name == QLatin1String("clearStorage")) {
    *result = storage.Clear(first, second);
  } else {
    return false;
  }
  return true;
}

// Whether the bytes are a picture a web page shows (told by their content, never by a file
// name) that decodes as one.
bool IsImage(const QByteArray& bytes) {
  static const QList<QByteArray> kFormats = {"png", "jpeg", "gif", "webp", "bmp", "ico"};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The reader would otherwise also go by a format hint; with this it looks at the bytes alone.
  reader.setDecideFormatFromContent(true);
  // The format is compared first, so data of a format outside the list is not decoded. The full
  // read then turns away files with a good header and broken content.
  return kFormats.contains(reader.format()) && !reader.read().isNull();
}

QString OwnFile(const nlohmann::json& params, const char* key) {
  const QString path = util::JsonUtil::GetQString(params, key);
  const QString local = util::VirtualPath::ToLocal(path, util::VirtualPath::kReadable);
  // Empty for a refused path, a folder or a missing file alike.
  return !local.isEmpty() && QFileInfo(local).isFile() ? local : QString();
}

}  // namespace

QStringList JssdkModule::GetApis() const { return {QStringLiteral("invokeMiniProgramAPI"), QStringLiteral("webapicallback")}; }

void JssdkModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  VelTorService::GetInstance();
  const nlohmann::json params = Params(request);
  VT_LOG(Debug).noquote() << "jssdk Invoke: " << request.paramsString;
  if (request.C == QLatin1String("webapicallback")) {
    // The page's answer goes on unchanged, and no callback is run from here.
    util::PostToIpcMessage(request);
    return;
  }
  if (request.C != QLatin1String("invokeMiniProgramAPI")) return;
  // Set before RunInner because the page commands post this same request; records made by
  // NewRecord do not inherit it.
  request.extraCommand = QStringLiteral("__postmessage_to_webview__");
  RunInner(request, util::JsonUtil::GetQString(params, "name"), params);
}

void JssdkModule::RunInner(domain::VelTorBridgeModel& request, const QString& name, const nlohmann::json& params) {
  // Inner APIs differ in where their arguments lie: "request" and the navigation calls read this
  // nested value, while storage, downloads, image picks and file calls read params itself.
  const nlohmann::json arg = util::JsonUtil::GetValue(params, "arg");
  ApiResult result;
  if (RunStorage(name, params, &result)) return Answer(request, result);
  if (name == QLatin1String("request") || name == QLatin1String("downloadFile")) {
    // Web content keeps to the applet's lists, as the applet's own calls do.
    const QString refusal = NetworkModule::ArgumentsRefusal(name == QLatin1String("request") ? arg : params);
    if (!refusal.isEmpty()) return Fail(request, refusal);
    NetworkRequests* network = ApiSeams::Get().network;
    // The network service is installed from elsewhere and may be absent; the page then gets a
    // failure instead of waiting without an answer.
    if (network == nullptr) return Fail(request, QStringLiteral("network service unavailable"));
    const domain::Applet& applet = VelTorService::GetInstance().applet_;
    if (name == QLatin1String("request")) return network->Request(arg, applet.groupId, request.callbacks);
    return network->Download(params, applet, request.callbacks);
  }
  if (name == QLatin1String("chooseImage")) {
    return FileService::GetInstance().ChooseImage(QStringLiteral("image"), params, request.callbacks);
  }
  if (name == QLatin1String("openDocument")) return FileModule::OpenDocument(request, params);
  if (name == QLatin1String("getLocalImgData")) return Answer(request, LocalImageData(params));
  if (name == QLatin1String("getEnv")) return Answer(request, ApiResult::Success(nlohmann::json{{"env", "miniprogram"}}));
  if (name == QLatin1String("getAppletInfo")) return Answer(request, AppletInfo());
  if (name == QLatin1String("getSuperviseInfo")) return Answer(request, ApiResult::Success(SystemInfoModule::SuperviseInfo()));
  // These go out as the request itself, with the full parameters and the mark set in Invoke, not
  // as a fresh record.
  if (OneOf(name, {"close", "canGoBack", "setNavigationBarTitle"})) return util::PostToPageManager(request);
  if (name == QLatin1String("navigateToMiniProgram")) {
    domain::VelTorBridgeModel record = NewRecord(request, arg);
    record.command = request.command;
    // The page called "invokeMiniProgramAPI", so the inner name has to replace it for the receiver
    // to see which API is meant.
    record.C = record.event = name;
    return util::PostToServicePage(record);
  }
  if (OneOf(name, {"navigateTo", "switchTab", "navigateBack", "redirectTo", "reLaunch", "canNavigateBack"})) {
    domain::VelTorBridgeModel record = NewRecord(request, arg);
    // Router messages carry the inner name in event and leave C unset. A "navigateTo" with arg
    // {"url":"a"} becomes a postMessage record with event "navigateTo" and {"url":"a"} as its
    // parameters.
    record.command = QStringLiteral("postMessage");
    record.event = name;
    record.extraCommand = QStringLiteral("__router_message__");
    // The page manager gets this query, while the calls that move between pages go to the service
    // page.
    if (name == QLatin1String("canNavigateBack")) return util::PostToPageManager(record);
    return util::PostToServicePage(record);
  }
}

domain::VelTorBridgeModel JssdkModule::NewRecord(const domain::VelTorBridgeModel& request, const nlohmann::json& params) {
  domain::VelTorBridgeModel record;
  // Shared with the original call, so an answer to the record reaches the page that asked.
  record.callbacks = request.callbacks;
  record.pageModel = request.pageModel;
  record.paramsString = util::JsonUtil::Dump(params);
  return record;
}

ApiResult JssdkModule::AppletInfo() {
  const domain::Applet& applet = VelTorService::GetInstance().applet_;
  return ApiResult::Success(nlohmann::json{{"appId", applet.appId.toStdString()},
                                           {"appTitle", applet.name.toStdString()},
                                           {"appAvatar", applet.logo.toStdString()},
                                           {"appDescription", applet.versionDescription.toStdString()},
                                           {"appThumbnail", applet.logo.toStdString()},
                                           {"userId", ""},
                                           {"path", ""}});
}

ApiResult JssdkModule::LocalImageData(const nlohmann::json& params) {
  const QString local = OwnFile(params, "path");
  QByteArray bytes;
  // The order matters: the file is read only once the path has resolved, and decoded only once the
  // read has succeeded. The page gets the same "fail" for all three.
  if (local.isEmpty() || !util::VirtualPath::ReadLocal(local, &bytes) || !IsImage(bytes)) {
    return MakeErrMsg(QStringLiteral("fail"));
  }
  // Plain Base64 without a "data:" prefix or a media type.
  return ApiResult::Success(nlohmann::json{{"data", bytes.toBase64().toStdString()}});
}

}  // namespace com::quandrel::veltor::service
