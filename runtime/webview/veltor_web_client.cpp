/*
 * Runs one view's page: it wires the bridge, turns engine signals into the view's own, runs
 * scripts, and rules on navigation, popups, prompts, permissions and downloads. Between BeginBatch
 * and the outermost EndBatch, scripts without a completion callback and query answers are
 * collected in order instead of run. Whether a document may use the bridge depends on the page's
 * kind and the document's address, and event scripts for web-page views, popups and prompts are
 * checked before they take effect. Closing is one-way: once the flag is set, scripts, loads,
 * popups and navigation other than to the blank page are turned away.
 */
#include "webview/veltor_web_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineDownloadItem>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "api/launch_timeline.h"
#include "app/header_rules.h"
#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "engine/engine_profile.h"
#include "webview/bridge_channel.h"
#include "webview/bridge_shim.h"
#include "webview/callback_script.h"
#include "webview/page_request_interceptor.h"
#include "webview/page_url.h"
#include "webview/policy_dialogs.h"
#include "webview/popup_catcher.h"
#include "webview/url_schemes.h"
#include "webview/web_page_policy.h"

namespace com::quandrel::veltor::webview {

using util::ScriptLiteral;

namespace {

// The text the engine puts into the confirm it raises for a page's before-unload handler.
constexpr const char kUnloadText[] =
    "Are you sure you want to leave this page? Changes that you made may not be saved.";

// Frame redirects waiting for the request interceptor's look; the oldest are forgotten first.
constexpr int kRememberedFrameRedirects = 32;

QWebEngineProfile* Profile() { return EngineProfile::Get(); }

// OnFeaturePermission denies these kinds outright, without asking the user.
bool IsMediaCapture(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
      return true;
    default:
      return false;
  }
}

// Text for the consent question. A feature without a case of its own is shown by its engine
// number, so the question still names something.
QString FeatureName(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Geolocation: return QStringLiteral("位置信息");
    case QWebEnginePage::Notifications: return QStringLiteral("通知");
    case QWebEnginePage::MouseLock: return QStringLiteral("鼠标锁定");
    default: return QStringLiteral("权限 %1").arg(int(feature));
  }
}

}  // namespace

// The page_model argument is already moved from when the query handler is made; that line reads
// the member instead, which works because page_model_ is declared before query_handler_. The
// record must not be null, as the constructor and most later calls read it unchecked.
VelTorWebClient::VelTorWebClient(std::shared_ptr<domain::PageModel> page_model, QObject* parent,
                                 const QString& start_script, bool with_bridge)
    : QWebEnginePage(Profile(), parent),
      page_model_(std::move(page_model)),
      query_handler_(with_bridge ? std::make_shared<BridgeQueryHandler>(page_model_) : nullptr),
      start_script_(start_script) {
  BridgeShim::Install(profile());
  // Covers a page made on a profile that did not exist, or was not in use, when the schemes were
  // installed; before they are due this does nothing.
  UrlSchemes::InstallWhenDue(profile());
  if (!start_script_.isEmpty()) {
    QWebEngineScript script;
    script.setName(QStringLiteral("veltor_view_start"));
    script.setSourceCode(start_script_);
    // At document creation the start script runs ahead of the page's own scripts, in the same
    // world, so they see what it defines.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts().insert(script);
  }
  if (with_bridge) {
    channel_ = new QWebChannel(this);
    bridge_ = new BridgeChannel(this);
    channel_->registerObject(QLatin1String(BridgeShim::kChannelObject), bridge_);
    // The channel has to live in the main world, because the page's own scripts cannot see objects
    // of an isolated one.
    setWebChannel(channel_, QWebEngineScript::MainWorld);
  }
  setUrlRequestInterceptor(new PageRequestInterceptor(page_model_, this));
  ConnectSignals();
  VT_LOG(Debug) << "new WebClient url:" << page_model_->path;
  // The page exists at once; the view learns of it on the next turn of the loop, as it would
  // of an engine browser created asynchronously.
  QTimer::singleShot(0, this, [this] {
    // The page is the timer's context object, so this does not run if the page is destroyed before
    // the loop turns.
    api::LaunchTimeline::Instance().Record("VelTorWebClient OnAfterCreated ", 2);
    emit DomReady();
    api::LaunchTimeline::Instance().Record("VelTorWebClient OnAfterCreated end", 2);
  });
}

VelTorWebClient::~VelTorWebClient() = default;

void VelTorWebClient::ConnectSignals() {
  connect(this, &QWebEnginePage::loadStarted, this, [this] {
    // A hidden page is otherwise clamped to about one timer tick a second.
    if (page_model_->kind == domain::kPageService) setVisible(true);
    emit LoadingStateChange(history()->canGoBack());
  });
  connect(this, &QWebEnginePage::loadFinished, this, &VelTorWebClient::OnLoadFinished);
  connect(this, &QWebEnginePage::urlChanged, this, [this] {
    // The document has arrived, so the step that led to it is over; a later redirect must not be
    // judged against it.
    main_step_.clear();
    emit LoadingStateChange(history()->canGoBack());
  });
  connect(this, &QWebEnginePage::loadProgress, this, [this](int percent) { emit LoadingProgress(percent / 100.0); });
  connect(this, &QWebEnginePage::titleChanged, this, &VelTorWebClient::TitleChanged);
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &VelTorWebClient::OnFeaturePermission);
  connect(this, &QWebEnginePage::windowCloseRequested, this, [] { VT_LOG(Info) << "WebClient DoClose"; });
  // The profile's signal reaches every client on that profile, so OnDownload has to pick out its
  // own downloads.
  connect(profile(), &QWebEngineProfile::downloadRequested, this, &VelTorWebClient::OnDownload);
}

// Both outcomes end the navigation step and refresh the back state, but only a successful load
// goes on to DOMContentLoaded.
void VelTorWebClient::OnLoadFinished(bool ok) {
  api::LaunchTimeline::Instance().Record("VelTorWebClient OnLoadEnd ", 2);
  main_step_.clear();
  emit LoadingStateChange(history()->canGoBack());
  if (!ok) {
    // The engine gives no error text here.
    VT_LOG(Info) << "WebClient OnLoadError: " << requestedUrl().toString();
    VT_LOG(Error) << "load failed:" << requestedUrl().toString();
    return;
  }
  // CloseAllBrowsers loads a blank page, and its finished load must not be announced as the view's
  // document.
  if (!closing_) emit DOMContentLoaded();
}

void VelTorWebClient::ExecuteJS(const QString& script) { ExecuteJS(script, ScriptDone()); }

void VelTorWebClient::ExecuteJS(const QString& script, ScriptDone done) {
  // Canvas traffic is kept out of the trace, and the level is tested first so that the text
  // searches cost nothing when tracing is off.
  if (util::LogCategory::Trace().isInfoEnabled() && !script.contains(QLatin1String("_canvas")) &&
      !script.contains(QLatin1String("CANVAS_EVENT"))) {
    VT_LOG(Trace).noquote() << script;
    VT_LOG(Trace).noquote() << "ExecuteJS page : " << page_model_->path;
  }
  if (closing_) return;
  // A batch item has no place for a completion callback, so a script with one runs at once, even
  // ahead of scripts already collected.
  if (batch_depth_ > 0 && !done) {
    // A recognised callback script is stored with its handler, id and data as well as its full
    // text, so the receiver of the batch can use either form. Other scripts get handler 0 and text
    // only.
    if (const CallbackScript::Parts* parts = CallbackScript::Posted(script)) {
      batch_.push_back(BatchItem{parts->handler, script, parts->id, parts->data});
    } else {
      batch_.push_back(BatchItem{0, script, QString(), QString()});
    }
    return;
  }
  if (done) {
    runJavaScript(script, QWebEngineScript::MainWorld, std::move(done));
  } else {
    runJavaScript(script, QWebEngineScript::MainWorld);
  }
}

void VelTorWebClient::ExecuteBridgeJS(const QString& script) {
  // Uses the check that does not log, since the drop is logged here with its own message.
  if (!ShownDocumentAllowed()) {
    VT_LOG(Info) << "bridge script dropped for document" << url().toString();
    return;
  }
  ExecuteJS(script);
}

void VelTorWebClient::ServiceSubscribeHandler(const QString& event, const QString& params, int64_t view_id) {
  // The event name and the view id pass through Text and params through JsonText, because params
  // already is JSON and has to arrive as a value, not as a string holding JSON.
  ExecuteJS(QStringLiteral("ServiceJSBridge.subscribeHandler(") + ScriptLiteral::Text(event) + QLatin1Char(',') +
            ScriptLiteral::JsonText(params) + QLatin1Char(',') + ScriptLiteral::Text(QString::number(view_id)) +
            QStringLiteral(");"));
}

void VelTorWebClient::PageSubscribeHandler(const QString& event, const QString& params) {
  const QString script = QStringLiteral("VelChatJSBridge.subscribeHandler(") + ScriptLiteral::Text(event) +
                         QLatin1Char(',') + ScriptLiteral::JsonText(params) + QLatin1Char(',') +
                         ScriptLiteral::Text(QString::number(page_model_->id)) + QStringLiteral(");");
  // A web page may have gone on to a site outside the applet's lists.
  if (page_model_->kind == domain::kPageWebView) {
    ExecuteBridgeJS(script);
  } else {
    ExecuteJS(script);
  }
}

// A second callback under the same id replaces the first, which is then never called.
void VelTorWebClient::AddJsCallback(int64_t id, JsCallback callback) { js_callbacks_[id] = std::move(callback); }

void VelTorWebClient::InvokeJsCallback(int64_t id, const nlohmann::json& value) {
  auto found = js_callbacks_.find(id);
  if (found == js_callbacks_.end()) return;
  // The callback leaves the map before it runs, so it fires at most once and may itself register a
  // new callback under the same id without upsetting this lookup.
  JsCallback callback = std::move(found->second);
  js_callbacks_.erase(found);
  if (callback) callback(value);
}

void VelTorWebClient::CloseAllBrowsers(bool force_close) {
  if (QThread::currentThread() != thread()) {
    // A call from another thread is queued to the page's own thread; the guarded pointer reads
    // null if the page is gone by the time it runs.
    QPointer<VelTorWebClient> self(this);
    QMetaObject::invokeMethod(
        this, [self, force_close] { if (self) self->CloseAllBrowsers(force_close); }, Qt::QueuedConnection);
    return;
  }
  VT_LOG(Info) << "WebClient CloseAllBrowsers: " << PageLocalUrl(*page_model_);
  // Set before the load below, so acceptNavigationRequest already refuses everything but the blank
  // page while the old document is still running. Nothing sets it back.
  closing_ = true;
  triggerAction(QWebEnginePage::Stop);
  // Unloads the document: its scripts stop and its bridge is gone.
  load(QUrl(QStringLiteral("about:blank")));
}

bool VelTorWebClient::CanGoBack() const { return history()->canGoBack(); }

bool VelTorWebClient::GoBack() {
  QWebEngineHistory* entries = history();
  if (closing_ || !entries->canGoBack()) return false;
  const QList<QWebEngineHistoryItem> items = entries->items();
  const int current = entries->currentItemIndex();
  // The index test keeps both lookups inside the list. Entries such as "p#a" and "p#b" compare
  // equal once the fragment is removed, while "p" and "q" go on to the engine's Back.
  if (current >= 1 && current < items.size() &&
      items[current].url().adjusted(QUrl::RemoveFragment) == items[current - 1].url().adjusted(QUrl::RemoveFragment)) {
    // Only the fragment changes: the page's own history handling runs.
    VT_LOG(Debug) << "[focus] window.history.back";
    runJavaScript(QStringLiteral("window.history.back();"), QWebEngineScript::MainWorld);
    return true;
  }
  triggerAction(QWebEnginePage::Back);
  // True means that a step back was started, not that the earlier document has arrived.
  return true;
}

bool VelTorWebClient::LoadRequest(const QString& url, const nlohmann::json& headers) {
  if (closing_) return false;
  const QUrl target(PageUrl::MapText(url));
  // Null and an empty object both mean no extra headers, so the plain load is enough.
  if (headers.is_null() || headers.empty()) {
    load(target);
    return true;
  }
  // The headers are checked as a whole before the request is built, so one bad entry refuses the
  // load instead of being left out.
  if (!service::HeaderRules::ObjectValid(headers)) {
    VT_LOG(Warning) << "page load refused: its request headers would add lines of their own";
    return false;
  }
  QWebEngineHttpRequest request(target, QWebEngineHttpRequest::Get);
  if (headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      request.setHeader(QByteArray::fromStdString(name), service::HeaderRules::ValueOf(value));
    }
  }
  load(request);
  return true;
}

// For the path "pages/index/index" the source is "pages/index/index.html" in the code folder, and
// it is copied to "__pages_index_index__.html" at that folder's top level. Addresses starting with
// "http" or "file" skip this and are only mapped.
QString VelTorWebClient::PageLocalUrl(const domain::PageModel& page) {
  const QString path = page.path;
  if (path.startsWith(QLatin1String("http")) || path.startsWith(QLatin1String("file"))) {
    return PageUrl::MapText(path);
  }
  const QString dir = util::PathUtil::CurrentAppletCodeDir() + QLatin1Char('/');
  const QString flat = QStringLiteral("__") + QString(path).replace(QLatin1Char('/'), QLatin1Char('_')) +
                       QStringLiteral("__.html");
  const QString last = path.section(QLatin1Char('/'), -1);
  const int dot = last.lastIndexOf(QLatin1Char('.'));
  // A dot counts only with something after it: "a.html" has a suffix, "a." and "a" have none.
  const bool has_suffix = dot >= 0 && dot < last.size() - 1;
  // With a suffix the source is the folder itself, which fails the file test below, so nothing is
  // copied and the flattened file has to be there already.
  const QString source = has_suffix ? dir : dir + path + QStringLiteral(".html");
  // Only a page file inside the code folder is flattened; a path that climbs out is not.
  const QString confined = util::SafePath::Confine(dir, source);
  // An existing flattened file is kept as it is, so a later change to the source page does not
  // reach it through this call.
  if (!QFileInfo::exists(dir + flat) && !confined.isEmpty() && QFileInfo(confined).isFile()) {
    QFile::copy(confined, dir + flat);
  }
  // The address is returned even when no copy was made; a missing page shows up only as a failed
  // load.
  return PageUrl::FromLocalPath(QDir::toNativeSeparators(dir + flat)).toString(QUrl::FullyEncoded);
}

bool VelTorWebClient::MayUseBridge(const QUrl& document) const {
  // A page built without a bridge is refused here, so callers that pass this check can use
  // query_handler_ without testing it for null.
  if (!query_handler_) return false;
  switch (page_model_->kind) {
    case domain::kPageWebView:
      return WebPagePolicy::Allows(document);
    case domain::kPageWebEntry:
      return PageUrl::IsWebPageOf(document, service::VelTorService::GetInstance().GetH5OriginUrl());
    default:
      return PageUrl::IsLocalPage(document);
  }
}

bool VelTorWebClient::ShownDocumentAllowed() const {
  const QWebEngineHistory* entries = history();
  return MayUseBridge(url()) && MayUseBridge(entries->itemAt(entries->currentItemIndex()).url());
}

bool VelTorWebClient::ShownDocumentMayUseBridge() const {
  const bool allowed = ShownDocumentAllowed();
  if (!allowed) {
    const QWebEngineHistory* entries = history();
    // Both addresses are logged because either one may have caused the refusal.
    VT_LOG(Warning) << "bridge refused for document" << url().toString()
                    << entries->itemAt(entries->currentItemIndex()).url().toString();
  }
  return allowed;
}

// Takes out one entry per call, so two redirects to the same address can be asked about twice.
bool VelTorWebClient::TakeFrameRedirect(const QUrl& url) { return frame_redirects_.removeOne(url); }

QString VelTorWebClient::AnswerScript(const QString& token, double id, bool ok, int code, const QString& text) {
  // The "&&" makes the script do nothing in a document that lacks the answer function. All values
  // go into one arg call, so a "%2" inside the answer's text is not taken for a placeholder.
  return QStringLiteral("window.%1&&window.%1(%2,%3,%4,%5,%6);")
      .arg(QLatin1String(BridgeShim::kAnswerFunction), ScriptLiteral::Text(token), QString::number(id, 'g', 17),
           QLatin1String(ok ? "true" : "false"), QString::number(code), ScriptLiteral::Text(text));
}

void VelTorWebClient::AnswerQuery(const QString& token, double id, bool ok, int code, const QString& text) {
  // Through the same road as the callback scripts, so an answer never overtakes them.
  if (batch_depth_ > 0) {
    // Only the first answer to the query being served is kept apart as data. A repeated answer, or
    // one for another query, joins the batch as a script and keeps its place among the others.
    if (token == batch_token_ && id == batch_id_ && inline_answer_.isEmpty()) {
      inline_answer_ = QVariantList{ok, code, text};
    } else {
      batch_.push_back(BatchItem{0, AnswerScript(token, id, ok, code, text), QString(), QString()});
    }
    return;
  }
  runJavaScript(AnswerScript(token, id, ok, code, text), QWebEngineScript::MainWorld);
}

void VelTorWebClient::BeginBatch(const QString& token, double id) {
  // A nested batch only raises the depth. If query 1 is being served and query 2 begins inside it,
  // the recorded id stays 1, so the answer to 2 is collected as a script.
  if (batch_depth_++ > 0) return;
  batch_token_ = token;
  batch_id_ = id;
  inline_answer_.clear();
}

QVariantList VelTorWebClient::TakeInlineAnswer() {
  QVariantList answer;
  // The swap leaves the member empty, so an answer is handed over once.
  answer.swap(inline_answer_);
  return answer;
}

QVector<VelTorWebClient::BatchItem> VelTorWebClient::EndBatch() {
  // An unmatched call cannot push the depth below zero. With depth 2 the first call returns
  // nothing and keeps the items; the second returns them all and leaves the batch empty for the
  // next query.
  if (batch_depth_ > 0) --batch_depth_;
  if (batch_depth_ > 0) return {};
  QVector<BatchItem> items;
  items.swap(batch_);
  return items;
}

bool VelTorWebClient::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (closing_) return url == QUrl(QStringLiteral("about:blank"));
  if (type == NavigationTypeRedirect && PageUrl::IsAppletScheme(url)) {
    // A subframe redirect is only noted, for TakeFrameRedirect to find. With 32 notes held, the
    // oldest makes room for the new one, and the navigation still has to pass MayNavigate.
    if (!is_main_frame) {
      // Which frame it is the engine does not say: the request interceptor decides.
      if (frame_redirects_.size() >= kRememberedFrameRedirects) frame_redirects_.removeFirst();
      frame_redirects_.append(url);
    } else if (PageUrl::IsRefusedRedirect(main_step_, url)) {
      VT_LOG(Warning) << "redirect into the applet's schemes refused:" << main_step_.toString() << "->"
                      << url.toString();
      return false;
    }
  }
  const bool accepted = MayNavigate(url);
  // Only accepted steps are remembered. In a chain from A to B to C, accepting B makes it the
  // current step, so C is judged as a redirect from B, not from A.
  if (accepted && is_main_frame) main_step_ = url;
  return accepted;
}

bool VelTorWebClient::MayNavigate(const QUrl& url) const {
  service::VelTorService& context = service::VelTorService::GetInstance();
  // The lock applies only when the applet's configuration is parsed, a web-page origin exists and
  // this page's path begins with it; otherwise navigation is free.
  if (!context.app_config_.parsed) return true;
  const QString origin = context.GetH5OriginUrl();
  if (origin.isEmpty()) return true;
  const QString path = page_model_->path;
  if (!path.startsWith(origin)) return true;
  // A page under the web-page origin may load its own address and nothing else.
  return url == PageUrl::Map(QUrl(path), origin);
}

QWebEnginePage* VelTorWebClient::createWindow(WebWindowType) {
  if (closing_) return nullptr;
  // Catchers still waiting for an address are counted as direct children of this page: with four
  // present, a fifth window is refused.
  if (findChildren<PopupCatcher*>(QString(), Qt::FindDirectChildrenOnly).size() >= kMaxPopups) {
    VT_LOG(Warning) << "popup refused: too many windows asked for at once";
    return nullptr;
  }
  // The engine needs a page to load the new window into. The catcher plays that part and passes
  // the requested address to OnPopup, so no second view is opened.
  auto* catcher = new PopupCatcher(profile(), this, popup_lifetime_ms_);
  connect(catcher, &PopupCatcher::Requested, this, &VelTorWebClient::OnPopup);
  return catcher;
}

void VelTorWebClient::OnPopup(const QUrl& url, const QString& opener_origin) {
  if (closing_) return;
  // The opener has to match both the shown address and the current history entry, because the two
  // can differ while a navigation is under way.
  const QWebEngineHistory* entries = history();
  const QString entry = PageUrl::OriginOf(entries->itemAt(entries->currentItemIndex()).url());
  // A window opened by a frame of another origin (or by a hidden opener) would replace the
  // document that holds it.
  if (opener_origin == QLatin1String("null") || opener_origin != PageUrl::OriginOf(this->url()) ||
      opener_origin != entry) {
    VT_LOG(Warning) << "popup refused: opened by" << opener_origin << "over" << this->url().toString();
    return;
  }
  // Being the shown document is not enough for the runtime's own schemes: the opener must also be
  // an origin that their handlers would answer.
  if (PageUrl::IsAppletScheme(url) && !UrlSchemes::MayServe(QUrl(opener_origin))) {
    VT_LOG(Warning) << "popup refused: a document of" << opener_origin << "may not open" << url.toString();
    return;
  }
  load(PageUrl::Map(url));
}

// The empty body swallows alerts: no dialog appears and the page's script carries on.
void VelTorWebClient::javaScriptAlert(const QUrl&, const QString&) {}

bool VelTorWebClient::javaScriptConfirm(const QUrl&, const QString& message) {
  // The engine raises its leave-page question through this same call, so it is told apart by its
  // text, translated in the engine's context to match in other languages too. It is accepted so
  // that the page cannot hold up leaving; other confirms get false, as if cancelled.
  if (message == QCoreApplication::translate("QWebEnginePage", kUnloadText)) {
    VT_LOG(Info) << "OnBeforeUnloadDialog";
    return true;
  }
  return false;
}

bool VelTorWebClient::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                                       QString* result) {
  // Only the message "invoke" belongs to the bridge; the request itself travels in the prompt's
  // default value. Other prompts, and those of web-page views, return false without a dialog.
  if (message != QLatin1String("invoke") || page_model_->kind == domain::kPageWebView) return false;
  // This also rules out a null query handler, which is used unchecked just below.
  if (!MayUseBridge(origin)) {
    VT_LOG(Warning) << "prompt bridge refused for" << origin.toString();
    return false;
  }
  QString answer;
  switch (query_handler_->OnPrompt(default_value, &answer)) {
    case BridgeQueryHandler::PromptOutcome::kNotJson:
      VT_LOG(Error) << "js消息解析错误";
      // Text that is not JSON was not meant for the bridge, so it is shown as an ordinary prompt.
      return QWebEnginePage::javaScriptPrompt(origin, message, default_value, result);
    case BridgeQueryHandler::PromptOutcome::kNotObject:
      return false;
    case BridgeQueryHandler::PromptOutcome::kAnswered:
      break;
  }
  *result = answer;
  // The page's script waits in prompt() until this returns, and true gives it the answer as the
  // call's result.
  return true;
}

void VelTorWebClient::OnFeaturePermission(const QUrl& origin, Feature feature) {
  // The applet's own pages reach location, notifications and the like through its APIs,
  // which ask for the user's consent; the engine's own road would go round that consent.
  // A web page inside a page has no such APIs: the user decides for its origin.
  const bool grant = !IsMediaCapture(feature) && page_model_->kind == domain::kPageWebView &&
                     PolicyDialogs::AskConsent(origin, FeatureName(feature));
  VT_LOG(Info) << "permission" << int(feature) << origin.toString() << (grant ? "granted" : "denied");
  // A refusal is also reported to the engine, so the page's request is settled either way.
  setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void VelTorWebClient::OnDownload(QWebEngineDownloadItem* download) {
  // Skips downloads of other pages on the shared profile, and those already accepted or cancelled.
  if (download->page() != this || download->state() != QWebEngineDownloadItem::DownloadRequested) return;
  const QString suggested = download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName();
  const QString chosen = PolicyDialogs::AskSavePath(suggested);
  // An empty path means that no target was chosen, so the download is cancelled instead of being
  // left pending.
  if (chosen.isEmpty()) {
    download->cancel();
    return;
  }
  const QFileInfo target(chosen);
  // Folder and name have to be set before accept, since the engine ignores changes to them once
  // the download has started.
  download->setDownloadDirectory(target.absolutePath());
  download->setDownloadFileName(target.fileName());
  download->accept();
}

}  // namespace com::quandrel::veltor::webview
