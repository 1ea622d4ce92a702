// The applet window: notifications, chrome actions, the resize report, the more-menu's
// handler fetch, restart, loading and cover pages, and the lifecycle's steps.
#include <QCoreApplication>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <memory>
#include <utility>

#include "api/launch_timeline.h"
#include "app/context_access.h"
#include "app/instance_guard.h"
#include "app/path_util.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "ipc_message_types.h"
#include "manager/app_frameset_layout.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_window.h"
#include "manager/veltor_custom_menu_service.h"
#include "manager/window_services.h"
#include "storage/package_store.h"
#include "storage/settings_repository.h"
#include "widgets/loading_page.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_params.h"
#include "widgets/vel_mask_layer.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;

namespace {

// The mark sits on the widget itself, so no separate pointer to the cover has to be kept in step:
// ShowCoverWidget sets it, and the back button and RemoveCoverWidget look for it.
const char kCoverProperty[] = "coverWidget";

// How long the more button waits for the page's menu handlers before the menu shows
// without them (the service scripts answer in a few milliseconds when they answer at all).
constexpr int kMenuHandlersWaitMs = 3000;

// A web-page applet has no service scripts: its page stands where the service view would be
// and has no subscriber to ask about menu handlers.
bool HasServiceScripts() { return !util::RuntimeContext().applet_.IsWebPage(); }

// The answer to the host's back request ("close_window": whether a page was gone back from).
// Requests of the window's own chrome (id 0) are not answered.
void AnswerHostBack(int64_t callback_id, bool went_back) {
  if (callback_id <= 0) return;
  AppIpcManager::Instance().Send(platform::kIpcMessageBackButtonClick,
                                 nlohmann::json{{"callback_id", callback_id}, {"close_window", went_back}}, 0);
}

// A host's back request that waits on the leave-page dialog: answered "stayed" when it is
// let go of without being handed on to the back route, so that a cancel, a dialog dropped
// unanswered or a window that goes first still answers the host once.
class PendingBackAnswer {
 public:
  explicit PendingBackAnswer(int64_t callback_id) : callback_id_(callback_id) {}
  // After a hand-on the id is 0, for which AnswerHostBack sends nothing. With id 7, a confirmed
  // dialog passes 7 to the route and this sends nothing; a cancelled one still holds 7 and reports
  // "false" here.
  ~PendingBackAnswer() { AnswerHostBack(callback_id_, false); }
  // A copy would hold the same id and answer the host a second time.
  PendingBackAnswer(const PendingBackAnswer&) = delete;
  PendingBackAnswer& operator=(const PendingBackAnswer&) = delete;
  // The back route answers from now on.
  int64_t HandOn() { return std::exchange(callback_id_, 0); }

 private:
  int64_t callback_id_;
};

}  // namespace

webview::VelTorWebView* AppWindow::CurrentPageView(widgets::VelPageWidget* column) const {
  // An empty stack has a null current widget, and the cast turns that, as well as a widget of
  // another type, into null. Callers therefore need one test only.
  return column != nullptr ? qobject_cast<webview::VelTorWebView*>(column->Stack()->currentWidget()) : nullptr;
}

webview::VelTorWebView* AppWindow::CurrentPage() const {
  // The main column has priority. The tab column is asked only when the main one is empty, not
  // when its current widget is something other than a web view.
  if (page_widget_main_column_->Stack()->count() > 0) return CurrentPageView(page_widget_main_column_);
  return CurrentPageView(page_widget_tab_column_);
}

void AppWindow::OnSubWidgetNotify(SubWidgetNotifyType type, const QVariant& data) {
  // The failure page lets requests through too, so that the window can still be closed or
  // restarted from it. Actions that need a running applet, such as back and home, test the state
  // again themselves.
  if (state_ != kRunning && state_ != kFailureShown) return;
  switch (type) {
    case domain::kBack: OnBackButtonClick(0); break;
    case domain::kHome: GoHome(); break;
    case domain::kClose:
      VT_LOG(Info) << "SubWidgetNotifyType::kClose";
      OnClose();
      break;
    case domain::kHideMaskLayer: mask_layer_->HideLayer(); break;
    case domain::kMaximize: isMaximized() ? showNormal() : showMaximized(); break;
    case domain::kMinimize:
      if (modal_manager_ != nullptr) modal_manager_->HideWindow();
      showMinimized();
      title_bar_->HideMoreMenu();
      break;
    case domain::kRestart: Restart(); break;
    case domain::kShowMoreMenu: OnMoreButtonClick(true); break;
    case domain::kMenuItemClicked: OnMenuItemClicked(data); break;
    case domain::kSwitchTab:
      // The cover goes first, since the new tab would otherwise open behind it.
      RemoveCoverWidget();
      emit WidgetEvent(QStringLiteral("switchTab"), data.toString(), QString(), QStringLiteral("switchTab"), 0);
      break;
    case domain::kOpenDebug: emit ShowWebviewDebug(); break;
    case domain::kCloseDebug: emit CloseWebviewDebug(); break;
    case domain::kClearCache: ShowClearCacheDialog(); break;
    // A value that holds no widget ends up as null, which OnShowCoverPage ignores.
    case domain::kShowCoverPage: OnShowCoverPage(qobject_cast<QWidget*>(qvariant_cast<QObject*>(data))); break;
    case domain::kHideCoverPage: RemoveCoverWidget(); break;
    default: VT_LOG(Error) << "OnSubWidgetNotify: unhandle"; break;
  }
}

void AppWindow::OnMenuItemClicked(const QVariant& data) {
  const QVariantList item = data.toList();
  // A short list (no type) is an item for the host.
  const QString id = item.value(0).toString();
  // A type that isn't a number leaves typed false and sends the item to the host. For example,
  // ["share", 1] on a normal or tab page goes to that page's service script, while ["share"],
  // ["share", "x"] and any item clicked without a page go to the host.
  bool typed = false;
  const int type = item.size() >= 2 ? item.at(1).toInt(&typed) : 0;
  webview::VelTorWebView* page = CurrentPage();
  if (typed && type == 1 && page != nullptr &&
      (page->page_model_->kind == domain::kPageNormal || page->page_model_->kind == domain::kPageTab)) {
    const nlohmann::json params = {{"menuId", id.toStdString()}};
    emit CallServiceSubscribeHandler(QStringLiteral("onMenuButtonList"), JsonUtil::Dump(params),
                                     page->page_model_->id);
    return;
  }
  AppProxyManager::Instance().NotifyProxyMethod("more_custom_menu_click", {{"menuId", id.toStdString()}});
}

// There is no common state test, so each step decides for itself whether it applies. Those that
// use layout_ test it first, as a notification may come before there is one.
void AppWindow::OnNotify(NotifyFrom /*from*/, NotifyType type, const QVariant& data) {
  switch (type) {
    case kLaunch: OnLaunch(); break;
    case kExitMiniProgram:
      VT_LOG(Info) << "NotifyType::kExitMiniProgram";
      OnClose();
      break;
    case kShowWindow:
      if (state_ != kRunning) break;
      // The loading page and the window options are set up before the window shows, so that it
      // doesn't appear first in its old form.
      UpdateLoadingPage();
      ApplyWindowOptions();
      ShowApplication();
      break;
    case kFirstViewReady: OnFirstViewReady(); break;
    case kSetNaviType:
      if (layout_) layout_->SetNaviType(data.value<webview::VelTorWebView::NaviType>());
      break;
    case kCloseWindow:
      VT_LOG(Info) << "NotifyType::kCloseWindow";
      OnClose();
      break;
    case kSetPageTitle: {
      const QVariantList values = data.toList();
      // The title comes first in the list and the view second. value() tolerates a shorter list
      // and then gives a null view.
      auto* view = qobject_cast<webview::VelTorWebView*>(qvariant_cast<QObject*>(values.value(1)));
      if (layout_) layout_->SetPageTitle(values.value(0).toString(), view);
      break;
    }
    case kHideTitleLoading: title_bar_->SetLoading(false); break;
    case kInitTabBar:
      if (layout_) layout_->InitTabBar();
      break;
    case kShowBlankLoading:
      if (data.toBool()) {
        if (layout_) layout_->ShowBlankLoading();
      } else {
        ShowPageContainer();
      }
      break;
    default: break;
  }
}

void AppWindow::OnModalVisible(bool vis) { title_bar_->DisableMoreButton(vis); }

// ---- resize report

void AppWindow::RefreshPageLayout() {
  // A resize report is put off rather than sent for each step of a drag.
  if (state_ != kRunning) return;
  const bool has_view =
      page_widget_main_column_->Stack()->count() > 0 || page_widget_tab_column_->Stack()->count() > 0;
  // A running timer isn't started again, so constant resizing can't postpone the report for ever:
  // with resizes at 0, 300 and 900 ms the timer still fires at 1000 ms. Without a page nobody
  // could receive the report, and no timer is started.
  if (has_view && !resize_timer_->isActive()) resize_timer_->start(1000);
}

void AppWindow::OnResizeTimeout() {
  const QList<nlohmann::json> infos = layout_ ? layout_->GetWindowInfo() : QList<nlohmann::json>();
  // With no page left to inform, the timer must not keep firing.
  if (infos.isEmpty()) resize_timer_->stop();
  for (const nlohmann::json& info : infos) {
    const nlohmann::json& id = info.contains("webviewId") ? info.at("webviewId") : nlohmann::json();
    int64_t view_id = 0;
    // The id may be a number or text, so 12 and "12" both address view 12. Any other kind, a
    // missing id or text that isn't a number gives 0.
    if (id.is_number_integer()) view_id = id.get<int64_t>();
    if (id.is_string()) view_id = QString::fromStdString(id.get<std::string>()).toLongLong();
    emit CallServiceSubscribeHandler(QStringLiteral("onResize"), JsonUtil::Dump(info), view_id);
  }
}

// ---- back, home, more, restart, clear cache

// Every host request (callback id above 0) is answered once: here when the back action ends
// without the back route, else by the route.
void AppWindow::OnBackButtonClick(int64_t callback_id) {
  // The cases are tried in order: window not running, cover on top, nothing in the main column,
  // page that asks before it is left, and last the route itself. The first that fits ends the
  // request, and only the last lets the page go without a question.
  if (state_ != kRunning) {
    AnswerHostBack(callback_id, false);
    return;
  }
  // A cover hides the page, so back only takes the cover away. No page was left, which is why the
  // host is told "false".
  if (content_stack_->currentWidget() != nullptr && content_stack_->currentWidget()->property(kCoverProperty).toBool()) {
    VT_LOG(Debug) << "[focus] coverWidget back";
    RemoveCoverWidget();
    AnswerHostBack(callback_id, false);
    return;
  }
  if (page_widget_main_column_->Stack()->count() == 0) {
    VT_LOG(Debug) << "[focus] page_widget_main_column_ count == 0";
    AnswerHostBack(callback_id, false);
    return;
  }
  webview::VelTorWebView* page = CurrentPageView(page_widget_main_column_);
  // The iterator type can't be named while page may be null, so decltype supplies an empty one
  // without evaluating page. That iterator is never compared, because the test below checks page
  // first.
  auto option = page != nullptr ? page->page_options_.find(QStringLiteral("enableAlertBeforeUnload"))
                                : decltype(page->page_options_.end())();
  // Without a modal manager the question can't be asked, and the page is left as if it had set no
  // alert.
  if (page != nullptr && option != page->page_options_.end() && modal_manager_ != nullptr) {
    widgets::ModalParams params;
    params.title = QString();
    params.content = JsonUtil::GetQString(option->second, "message");
    params.cancelText = QStringLiteral("取消");
    params.cancelColor = QStringLiteral("#000");
    params.confirmText = QStringLiteral("确定");
    params.confirmColor = QStringLiteral("#37A4FF");
    params.isErrorMessageModal = true;
    params.contentBold = true;
    // The dialog may be answered after the window is gone; the guarded pointer is null then.
    QPointer<AppWindow> self(this);
    // PendingBackAnswer can't be copied, but the callback that holds it may be. The shared pointer
    // lets all copies refer to one answer, which is sent when the last of them goes.
    auto pending = std::make_shared<PendingBackAnswer>(callback_id);
    params.callbacks.success = [self, pending](const util::ApiResponse& answer) {
      // HandOn runs only for a confirmed answer. On a cancel, or when the window is gone, the id
      // stays in the pending answer, whose destructor then tells the host "false".
      if (self && JsonUtil::GetBool(answer.data, "confirm", false)) self->EmitBackRoute(pending->HandOn());
    };
    modal_manager_->ShowModal(std::move(params));
    return;
  }
  EmitBackRoute(callback_id);
  if (modal_manager_ != nullptr) modal_manager_->HideAll();
}

void AppWindow::EmitBackRoute(int64_t callback_id) {
  // The id travels in the last argument, and from here on the receiver of the signal owes the host
  // its answer. An id of 0 marks a request from the window's own buttons.
  emit WidgetEvent(QStringLiteral("route_go_back"), QString(), QString(), QString(), static_cast<int>(callback_id));
}

void AppWindow::GoHome() {
  if (state_ != kRunning) return;
  // Home relaunches the applet with the start parameters it was configured with; an open cover
  // would otherwise stay on top of the entry page.
  RemoveCoverWidget();
  const QString entry = domain::AppConfig::ResolvePagePath(util::RuntimeContext().app_config_, QString());
  emit WidgetEvent(QStringLiteral("reLaunch"), entry, util::RuntimeContext().GetConfig().GetStartParams(),
                   QStringLiteral("reLaunch"), 0);
}

void AppWindow::OnMoreButtonClick(bool ask_host) {
  if (state_ != kRunning) return;
  // A host that handles the button itself is only told about the click and no menu opens here.
  // Calling with ask_host false opens the menu regardless.
  if (ask_host && util::RuntimeContext().GetConfig().more_menu_.GetMoreMenuBtnHandler()) {
    AppIpcManager::Instance().Send(platform::kIpcMessageMoreBtnClick, nullptr, 0);
    return;
  }
  // The order matters: when the menu has no item for the page to judge, the fetch records this
  // page's path at once, and the comparison below then shows the menu without waiting.
  FetchMoreMenuHandler();
  webview::VelTorWebView* page = CurrentPage();
  const QString path = page != nullptr ? page->page_model_->path : QString();
  service::VeltorCustomMenuService& menus = service::VeltorCustomMenuService::GetInstance();
  // Equal paths mean that the handler list in the service already belongs to this page.
  if (path == menus.page_path()) {
    title_bar_->ShowMoreMenu(false);
    return;
  }
  // The waiting handler has to be connected before UpdateHandlerList is called below, or the
  // signal that opens the menu would be missed.
  ShowMoreMenuWhenListed();
  // A web page has no service scripts to ask: it handles none of the items, and the menu is
  // built without it at once.
  if (!HasServiceScripts()) menus.UpdateHandlerList(QStringLiteral("[]"), path);
}

void AppWindow::ShowMoreMenuWhenListed() {
  // One waiting handler, however often the button is pressed before the list arrives.
  if (menu_list_connection_) return;
  service::VeltorCustomMenuService& menus = service::VeltorCustomMenuService::GetInstance();
  menu_list_connection_ =
      connect(&menus, &service::VeltorCustomMenuService::GetCustomMenuHandlerListDone, this, [this] {
        // The handler serves one list only. If it stayed connected, a list that arrives later
        // would open the menu without a click, and the next click couldn't start a wait of its
        // own.
        QObject::disconnect(menu_list_connection_);
        menu_list_connection_ = QMetaObject::Connection();
        if (state_ == kRunning) title_bar_->ShowMoreMenu(true);
      });
  // The number ties a timer to its own wait. Say wait 1 is answered at 10 ms and the button is
  // pressed again at 2000 ms: the first timer fires at 3000 ms, sees 1 against 2 and does nothing,
  // so wait 2 keeps its full time up to 5000 ms.
  const quint64 wait = ++menu_list_waits_;
  QTimer::singleShot(kMenuHandlersWaitMs, this, [this, wait] {
    if (wait != menu_list_waits_ || !menu_list_connection_) return;
    // The page switches none of the items off; its list, should it come later, replaces
    // this one. Taking it shows the menu through the waiting handler.
    VT_LOG(Warning) << "no menu handler list from the page within " << kMenuHandlersWaitMs
                    << " ms; the menu shows without it";
    // The page is looked up again at this point, since the user may have moved on during the wait.
    webview::VelTorWebView* page = CurrentPage();
    service::VeltorCustomMenuService::GetInstance().UpdateHandlerList(
        QStringLiteral("[]"), page != nullptr ? page->page_model_->path : QString());
  });
}

void AppWindow::FetchMoreMenuHandler() {
  service::VeltorCustomMenuService& menus = service::VeltorCustomMenuService::GetInstance();
  webview::VelTorWebView* page = CurrentPage();
  const QString path = page != nullptr ? page->page_model_->path : QString();
  // The list for this page is already there, and asking again would only repeat the work.
  if (page != nullptr && path == menus.page_path()) return;
  nlohmann::json ids = nlohmann::json::array();
  for (const nlohmann::json& item : menus.menu_list()) {
    // Type 1 marks the items that a page handles itself, the same type that OnMenuItemClicked
    // sends to the page. Only for these is the page asked.
    if (item.is_object() && JsonUtil::GetInt(item, "type", 0) == 1) ids.push_back(JsonUtil::GetValue(item, "id"));
  }
  VT_LOG(Debug) << "FetchMoreMenuHandler menu_id: " << JsonUtil::Dump(ids);
  // With no such items the page has nothing to say, so its path is recorded as done without
  // running a script.
  if (ids.empty()) {
    menus.set_page_path(path);
    return;
  }
  if (!HasServiceScripts()) return;
  VT_LOG(Debug) << "FetchMoreMenuHandler webview: " << (page == nullptr ? "true" : "false")
                << " pagecount: " << page_widget_main_column_->Stack()->count()
                << " tab count:" << page_widget_tab_column_->Stack()->count();
  if (page == nullptr) return;
  // The script returns nothing to this method; it posts the result as a MoreMenuHandlerList
  // command, so the list arrives later. Both values are filled in by a single arg call, so a "%2"
  // inside a menu id is not mistaken for the second placeholder.
  const QString script =
      QStringLiteral(
          "(() => {\n"
          "const result = ServiceJSBridge.subscribeHandler('onMenuButtonList',%1,%2);\n"
          "const request = {\n"
          "command: 'MoreMenuHandlerList',\n"
          "type: 'custom',\n"
          "data: JSON.stringify(result),\n"
          "};\n"
          "console.log(request);\n"
          "window.VelTorExecuteCommandAsync({\n"
          "request: JSON.stringify(request),\n"
          "onSuccess: () => {},\n"
          "});\n"
          "})();")
          .arg(util::ScriptLiteral::Json(nlohmann::json{{"menuIds", ids}}),
               util::ScriptLiteral::Text(QString::number(page->page_model_->id)));
  VT_LOG(Debug) << "FetchMoreMenuHandler js: " << script;
  emit ExecuteServiceJavaScript(script);
}

void AppWindow::UpdateMoreMenuHandlerList(const QString& list_text) {
  // The list is filed under the page that is current when it arrives, which is the path that
  // OnMoreButtonClick compares with.
  webview::VelTorWebView* page = CurrentPage();
  service::VeltorCustomMenuService::GetInstance().UpdateHandlerList(
      list_text, page != nullptr ? page->page_model_->path : QString());
}

void AppWindow::Restart() {
  QStringList args = QCoreApplication::arguments();
  // The first argument is the program itself. If nothing follows it, there is no applet to name in
  // the request, and the window stays as it is.
  if (!args.isEmpty()) args.removeFirst();
  if (args.isEmpty()) {
    VT_LOG(Error) << "restart arguments is empty";
    return;
  }
  const service::VelTorBootConfig& config = util::RuntimeContext().GetConfig();
  nlohmann::json data = {{"path", GetBundlePath().toStdString()}};
  // The key is added only when it applies; otherwise the request doesn't contain it.
  if (!service::PackageStore::GetQrCode(config).isEmpty() || !config.GetQrType().isEmpty()) {
    data["is_qrcode"] = true;
  }
  QString param;
  // The first argument that isn't an option names what to start: "--debug demo other" gives
  // "demo". If there are only options, the parameter is sent as an empty string.
  for (const QString& arg : args) {
    if (!arg.startsWith(QLatin1Char('-'))) {
      param = arg;
      break;
    }
  }
  data["param"] = param.toStdString();
  // The guard is released before the request goes out, so that the new instance doesn't find this
  // one still holding it.
  service::InstanceGuard::Instance().Release();
  AppIpcManager::Instance().Send(platform::kIpcRestart, data, 0);
  hide();
}

void AppWindow::ShowClearCacheDialog() {
  if (modal_manager_ == nullptr) return;
  widgets::ModalParams params;
  params.title = QString();
  params.content = tr("clearCache.content");
  params.cancelText = tr("clearCache.cancel");
  params.cancelColor = QStringLiteral("#000000");
  params.confirmText = tr("clearCache.confirm");
  params.confirmColor = QStringLiteral("#576B95");
  QPointer<AppWindow> self(this);
  params.callbacks.success = [self](const util::ApiResponse& answer) {
    // The answer is passed on whole, a cancel included; no choice is tested here. As with the back
    // dialog, the window may be gone by then.
    if (self) self->ClearCache(answer.data);
  };
  modal_manager_->ShowModal(std::move(params));
}

// ---- loading page, covers, launch

void AppWindow::ShowLoading() {
  // The loading page takes the lowest place and is current at once. While the configuration is
  // pending, its title and logo are left alone; UpdateLoadingPage fills them in when the window is
  // shown.
  content_stack_->insertWidget(0, loading_page_);
  content_stack_->setCurrentWidget(loading_page_);
  if (util::RuntimeContext().GetConfig().pending_) return;
  UpdateLoadingPage();
  VT_LOG(Info) << "main window show loading";
}

void AppWindow::UpdateLoadingPage() {
  const service::VelTorBootConfig& config = util::RuntimeContext().GetConfig();
  if (util::RuntimeContext().has_applet_) NameWindow(util::RuntimeContext().applet_.name);
  // The window gets its name even when the configuration wants no loading page; only the title,
  // the logo and the page itself are skipped.
  if (config.GetShowLoading() == 0) {
    ShowPageContainer();
    return;
  }
  if (util::RuntimeContext().has_applet_) loading_page_->SetTitle(util::RuntimeContext().applet_.name);
  loading_page_->SetLogo(util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png"));
  loading_page_->show();
}

void AppWindow::ShowPageContainer() {
  if (state_ != kRunning && state_ != kFailureShown) return;
  // After the first change from loading to content, further calls do nothing. Without this test a
  // late call would make sub_widget_ current and push an open cover out of sight.
  if (loading_page_->isHidden()) return;
  content_stack_->setCurrentWidget(sub_widget_);
  loading_page_->HidePage();
}

void AppWindow::OnShowCoverPage(QWidget* widget) {
  if (state_ == kFailureShown || widget == nullptr) return;
  // RemoveCoverWidget takes away one cover per call, so removing the old one before each new one
  // keeps covers from piling up.
  RemoveCoverWidget();
  ShowCoverWidget(widget);
  // The recording hook is optional and may be unset.
  if (WindowServices::Get().record_pause_if_recording) WindowServices::Get().record_pause_if_recording();
}

void AppWindow::ShowCoverWidget(QWidget* widget) {
  if (widget == nullptr) return;
  // The new parent owns the cover from here on. The size is set by hand so that the cover already
  // fills the window when it becomes current.
  widget->setParent(main_widget_);
  widget->resize(main_widget_->size());
  widget->setProperty(kCoverProperty, true);
  content_stack_->addWidget(widget);
  content_stack_->setCurrentWidget(widget);
}

// The stack is searched for the mark and the first marked widget is removed. Without a cover
// nothing changes, so callers needn't test for one.
void AppWindow::RemoveCoverWidget() {
  for (int i = 0; i < content_stack_->count(); ++i) {
    QWidget* widget = content_stack_->widget(i);
    if (widget == nullptr || !widget->property(kCoverProperty).toBool()) continue;
    content_stack_->removeWidget(widget);
    // Taking a widget out of the stack leaves it a child of main_widget_, so it has to be hidden
    // too. It is deleted later rather than at once because the request may come from a signal of
    // the cover itself.
    widget->hide();
    widget->deleteLater();
    content_stack_->setCurrentWidget(sub_widget_);
    // The removal shifts the indexes, so the loop must not go on.
    return;
  }
}

void AppWindow::OnLaunch() {
  if (state_ != kRunning) return;
  SetNativeResizable();
  const domain::AppConfig& config = util::RuntimeContext().app_config_;
  // The first launch of a resizable applet moves the window to its default geometry and stores
  // that fact per version, for example under "demo:resizable:1.2.0". Without an id or a version
  // the key would be ambiguous, and nothing is stored.
  if (config.resizable && !resizable_remembered_) {
    resizable_remembered_ = true;
    AnimateToDefaultGeometry();
    const QString app_id = util::RuntimeContext().GetConfig().app_id_;
    const QString version = util::RuntimeContext().applet_.version;
    if (!app_id.isEmpty() && !version.isEmpty()) {
      service::SettingsRepository::Set(app_id + QStringLiteral(":resizable:") + version, QStringLiteral("true"));
    }
  }
  // The cast finds out whether the frameset layout is already in use, so that a second launch
  // keeps it with its state instead of building a new one.
  if (AppWindowLayout::WantsFrameset() && dynamic_cast<AppFramesetLayout*>(layout_.get()) == nullptr) {
    layout_ = std::make_unique<AppFramesetLayout>(this);
    connect(page_widget_tab_column_, &widgets::VelPageWidget::SubWidgetNotify, this, &AppWindow::OnSubWidgetNotify,
            Qt::UniqueConnection);
    connect(page_widget_main_column_, &widgets::VelPageWidget::SubWidgetNotify, this, &AppWindow::OnSubWidgetNotify,
            Qt::UniqueConnection);
  }
  layout_->Arrange();
  // With subpackages the tab bar isn't filled in here; it waits for the kInitTabBar notification.
  if (!util::RuntimeContext().applet_.hasSubPackages) layout_->InitTabBar();
}

void AppWindow::OnFirstViewReady() {
  api::LaunchTimeline::Instance().Record("first dowm view ready", 3);
  // Margins and title bar width are set while the loading page still covers the content, so the
  // first page doesn't change its width in view.
  ApplyOrientation();
  ShowPageContainer();
  title_bar_->UpdateCapsuleButtons();
  ReportPosition(pos());
}

void AppWindow::OnFileReady() {
  if (state_ != kRunning) return;
  service::VeltorCustomMenuService::GetInstance().RequestHandlerList();
  NameWindow(util::RuntimeContext().applet_.name);
  SetDockIcon(util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png"));
}

}  // namespace com::quandrel::veltor::manager
