// Web-page views inside applet pages under the applet's URL policy, and the other requests
// the web-view modules post to the page manager.
#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QSizePolicy>
#include <QUrl>

#include "apis/network_module.h"
#include "app/header_rules.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_page_manager.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;
using service::VelTorService;
using webview::VelTorWebView;

namespace {

// The code is 0 for success and failure alike; the page tells them apart by which callback runs. A
// callback that was not supplied is skipped.
void AnswerPageCall(const VelTorBridgeModel& model, bool ok, const json& data = json::object()) {
  if (!model.callbacks) return;
  const util::ApiCallbacks::ResponseCallback& callback = ok ? model.callbacks->success : model.callbacks->fail;
  if (!callback) return;
  util::ApiResponse response(data);
  response.SetCode(0);
  callback(response);
}

}  // namespace

void AppPageManager::OnWebviewPostMessage(const VelTorBridgeModel& model) {
  const json args = JsonUtil::Parse(model.paramsString.toStdString());
  // A web page's own requests come through its script kit's one API, which names the
  // operation in "name" (close, canGoBack, setNavigationBarTitle).
  const QString name = model.C == QLatin1String("invokeMiniProgramAPI") ? JsonUtil::GetQString(args, "name") : model.C;
  // A name that matches none of the branches is ignored and gets no answer.
  if (name == QLatin1String("insertHTMLWebView")) {
    InsertHtmlWebView(model, args);
  } else if (name == QLatin1String("updateHTMLWebView")) {
    UpdateHtmlWebView(model, args);
  } else if (name == QLatin1String("base64ToTempFilePath")) {
    Base64ToTempFilePath(model, args);
  } else if (name == QLatin1String("close")) {
    emit NotifyOther(kCloseWindow, QVariant());
    AnswerPageCall(model, true);
  } else if (name == QLatin1String("canGoBack")) {
    CanGoBack(model, args);
  } else if (name == QLatin1String("setNavigationBarTitle")) {
    SetNavigationBarTitle(model, args);
  }
}

QString AppPageManager::CheckUrlPolicy(const QString& address) {
  VelTorService& context = VelTorService::GetInstance();
  // For this type of code neither list is consulted, and any address passes.
  if (context.GetConfig().GetQrType() == QLatin1String("temporary")) return QStringLiteral("ok");
  const QUrl url(address, QUrl::TolerantMode);
  const QString without_port = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyDecoded);
  // QUrl reports -1 when the address names no port, and no default port is filled in; both forms
  // are then the same. With port 8443 written out, the first form ends in ":8443" and the second
  // does not.
  const QString with_port = url.port() == -1 ? without_port : without_port + QLatin1Char(':') + QString::number(url.port());
  const domain::Applet& applet = context.applet_;
  // The blacklist is asked first, so an address on both lists is refused. An address on neither
  // list is refused as well.
  if (service::NetworkModule::MatchDomainList(with_port, without_port, applet.domainBlacklist)) {
    VT_LOG(Error).noquote() << "Url " + with_port + " matches blacklist!";
    return QStringLiteral("VZ_DOMAIN_IN_BLACKLIST");
  }
  if (service::NetworkModule::MatchDomainList(with_port, without_port, applet.domainWhitelist)) {
    return QStringLiteral("ok");
  }
  VT_LOG(Error).noquote() << "Url " + with_port + " not in whitelist!";
  return QStringLiteral("VZ_DOMAIN_NOT_IN_WHITELIST");
}

void AppPageManager::InsertHtmlWebView(const VelTorBridgeModel& model, const json& args) {
  const QString header = JsonUtil::GetQString(args, "header");
  QString address = JsonUtil::GetQString(args, "src");
  QString refused;
  QString outcome = QStringLiteral("ok");
  // Every address that is given is checked, however the arguments spell their keys.
  if (!address.isEmpty()) outcome = CheckUrlPolicy(address);
  if (outcome != QLatin1String("ok")) {
    // The refused address is kept for the error page's script, while the built-in page takes its
    // place as the address to load.
    refused = address;
    address = ScriptsBaseUrl() + QStringLiteral("/unable_open_page/index.html");
  }
  const int64_t page_id = model.pageModel.id;
  auto found = view_map_.find(page_id);
  // A page holds at most one web page, so a further insert is ignored. This is settled before the
  // view is created, because nothing after it would release an extra one.
  if (found == view_map_.end() || page_stack_.empty() || found->second->h5_webview_) return;
  VelTorWebView* host = found->second;

  // The web page takes its host's id on purpose: HostOf and PopView find the host through it. The
  // header text travels in the model's query field.
  const PageModel web_model(page_id, address, QString(), QString(), header, domain::kPageWebView);
  PageWindow* window = Window();
  auto* view = new VelTorWebView(host, web_model, window->GetPageWidth(web_model),
                                 window->GetPageHeight(*host->page_model_));
  QPointer<VelTorWebView> alive_host(host);
  // The connection belongs to the manager and not to the host, so the host is watched separately.
  // The title is taken only while the host is the page in front; a web page in a cached tab must
  // not rename the window.
  connect(view, &VelTorWebView::TitleChanged, this, [this, alive_host](const QString& title) {
    if (alive_host && GetTopPage() == alive_host) Window()->SetTitle(title);
  });
  view->referrer_path_ = host->referrer_path_;
  view->referrer_title_ = host->referrer_title_;
  view->title_ = host->title_;
  if (view->client()) {
    connect(view->client(), &webview::VelTorWebClient::LoadingStateChange, this, [this](bool can_go_back) {
      // While the web page has history the back button is shown; otherwise the choice falls to
      // TopNaviType.
      const VelTorWebView::NaviType navi = can_go_back ? VelTorWebView::kNaviBack : TopNaviType();
      emit NotifyOther(kSetNaviType, QVariant::fromValue(navi));
    });
  }
  if (!refused.isEmpty()) {
    QPointer<VelTorWebView> alive(view);
    // The scripts call window.setData, which has to be defined by the error page first, so they
    // wait until its content has loaded.
    connect(view, &VelTorWebView::DOMContentLoaded, this,
            [alive, refused, outcome] { RunBlockedDomainScripts(alive.data(), refused, outcome); });
  }
  view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  view->show();
  // DisposePage and ShowTabPage reach the web page through this link, even when it is not on the
  // stack.
  host->h5_webview_ = view;
  // If the user has moved on meanwhile, the web page is not put on top of another page. For a
  // cached tab page, ShowTabPage pushes it when the tab is shown again.
  if (page_stack_.back()->page_model_->id == page_id) PushView(view);
  PublishToService(QStringLiteral("insertHTMLWebView"), model.paramsString, QString::number(page_id));
  AnswerPageCall(model, true);
}

void AppPageManager::UpdateHtmlWebView(const VelTorBridgeModel& model, const json& args) {
  auto found = view_map_.find(model.pageModel.id);
  VelTorWebView* page = found == view_map_.end() ? nullptr : found->second;
  const QString address = JsonUtil::GetQString(args, "src");
  const json header = JsonUtil::GetValue(args, "header");
  // Refused as the request APIs refuse it: the view would not load it anyway.
  if (!service::HeaderRules::ObjectValid(header)) {
    AnswerPageCall(model, false, json{{"errMsg", "invalid header"}});
    return;
  }
  if (page && page->h5_webview_ && !page->unloaded_ && page->h5_webview_->client()) {
    // An empty address has nothing to check against the lists, so the header is still passed on.
    const bool allowed = address.isEmpty() || CheckUrlPolicy(address) == QLatin1String("ok");
    if (allowed) page->h5_webview_->client()->LoadRequest(address, header);
  }
  AnswerPageCall(model, true);
}

void AppPageManager::Base64ToTempFilePath(const VelTorBridgeModel& model, const json& args) {
  if (!args.is_object() || !args.contains("base64Data")) {
    VT_LOG(Error) << "JSON object does not contain 'base64Data'.";
    AnswerPageCall(model, false);
    return;
  }
  QImage image;
  // fromBase64 skips characters outside the alphabet instead of failing, so damaged input shows up
  // here, as an image that cannot be read.
  if (!image.loadFromData(QByteArray::fromBase64(JsonUtil::GetQString(args, "base64Data").toLatin1()))) {
    VT_LOG(Error) << "Failed to load image from base64 data.";
    AnswerPageCall(model, false);
    return;
  }
  VT_LOG(Info) << "Initial image loaded successfully.";
  const QString file_type = JsonUtil::GetQString(args, "fileType", "png");
  const double quality = JsonUtil::GetDouble(args, "quality", 1.0);
  // Only the exact text "jpg" selects JPG; any other type, "jpeg" included, is written as PNG.
  const char* format = file_type == QLatin1String("jpg") ? "JPG" : "PNG";
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  // A quality from 0 to 1 is scaled to Qt's range of 0 to 100, so 0.5 becomes 50. Without a value
  // it is 100.
  if (!image.save(&buffer, format, static_cast<int>(quality * 100))) {
    VT_LOG(Error) << "Failed to save image with the specified format and quality.";
    AnswerPageCall(model, false);
    return;
  }
  VT_LOG(Info) << "Image successfully re-encoded to " << file_type << " with quality " << quality * 100;
  // The image is read back so that the file is made from the re-encoded pixels; the requested
  // quality was applied in the step before, and the last save uses Qt's default.
  QImage final_image;
  if (!final_image.loadFromData(encoded)) {
    VT_LOG(Error) << "Failed to load image from re-encoded data.";
    AnswerPageCall(model, false);
    return;
  }
  VT_LOG(Info) << "Final image loaded successfully from re-encoded data.";
  const QString folder = util::PathUtil::UserDataDir(QStringLiteral("tmp"));
  QDir().mkpath(folder);
  const QByteArray seed = (folder + QLatin1Char('/') + QString::number(QDateTime::currentMSecsSinceEpoch())).toUtf8();
  // The hash serves only to form a file name from the folder and the current time. The suffix also
  // tells QImage::save which format to write.
  const QString path = folder + QStringLiteral("/tmp_") +
                       QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex()) +
                       QLatin1Char('.') + QLatin1String(format);
  // The folder is tested before the save, because with an empty one the path would begin at the
  // root of the file system.
  if (folder.isEmpty() || !final_image.save(path)) {
    VT_LOG(Error) << "Failed to write the temporary image file.";
    AnswerPageCall(model, false);
    return;
  }
  // The page receives the virtual form of the path, not the local one.
  AnswerPageCall(model, true, json{{"tempFilePath", util::PathUtil::LocalToVirtual(path).toStdString()}});
}

void AppPageManager::CanGoBack(const VelTorBridgeModel& model, const json& args) {
  const json page_id = JsonUtil::GetValue(args, "pageId");
  for (const auto& entry : view_map_) {
    // The page is named by "pageId" in the arguments, not by the caller's own model. It is
    // compared as a JSON number, so 5 and 5.0 both find page 5, while the text "5" finds none.
    if (!page_id.is_number() || json(entry.second->page_model_->id) != page_id) continue;
    VelTorWebView* web = entry.second->h5_webview_;
    if (web && web->client()) {
      AnswerPageCall(model, true, json{{"canGoBack", web->client()->CanGoBack()}});
      return;
    }
    break;
  }
  // Without a matching page or a web page in it, the call still succeeds, but the answer is an
  // empty object with no "canGoBack" field.
  AnswerPageCall(model, true);
}

void AppPageManager::SetNavigationBarTitle(const VelTorBridgeModel& model, const json& args) {
  // "data" is itself JSON text inside the arguments, which is why it is parsed a second time.
  const json data = JsonUtil::Parse(JsonUtil::GetStdString(args, "data"));
  const QString title = JsonUtil::GetQString(data, "title");
  auto found = view_map_.find(model.pageModel.id);
  if (found != view_map_.end()) {
    // The view is sent along with the title so that the receiver can tell which page it belongs
    // to, even if that page is not in front.
    emit NotifyOther(kSetPageTitle, QVariantList{title, QVariant::fromValue(found->second)});
  }
  AnswerPageCall(model, true);
}

}  // namespace com::quandrel::veltor::manager
