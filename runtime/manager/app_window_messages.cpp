// The applet window: applet messages, the window and tab-bar script APIs, host commands,
// show, hide, move, resize and page transitions.
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/path_util.h"
#include "app/context_access.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/api_callbacks.h"
#include "domain/api_result.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_window.h"
#include "manager/app_window_layout.h"
#include "manager/window_args.h"
#include "webview/veltor_web_client.h"
#include "widgets/loading_page.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_params.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_mask_layer.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"
#include "widgets/veltor_faile_widget.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;

namespace {

// The match is a case-sensitive substring test, so "canvasToTempFilePath" counts and "Canvas"
// alone doesn't. The result only keeps such events out of the two debug log lines in OnAppMessage;
// they are dispatched like all others.
bool IsCanvas(const QString& event) {
  return event.contains(QLatin1String("canvas")) || event.contains(QLatin1String("CANVAS_EVENT"));
}

// Answers the message once; a message without callbacks (the host's "call_applet_event")
// has nobody to answer.
void Answer(const VelTorBridgeModel& event, bool ok, const nlohmann::json& data = nlohmann::json::object()) {
  // The event is const, but callbacks is a shared pointer, so the move below empties the one
  // object that its other holders see too. The pointer itself stays set afterwards, so this test
  // can't tell that a message was already answered: each path through a handler may answer once
  // only.
  if (!event.callbacks) return;
  util::ApiCallbacks::Invoke(ok ? util::ApiResult::Success(data) : util::ApiResult::Fail(data),
                             std::move(*event.callbacks));
}

// Making a pushed page current hides the page it covers, and a page whose column changes
// size (the tab bar goes) paints white until its next frame: either would blank the page
// area while the new page slides in. A picture of the covered page, taken while it still
// shows, stands in for it under the sliding page; null when nothing is covered.
QLabel* PictureOfCoveredPage(QWidget* current, QWidget* view) {
  // The caller must already have put the view into its column. A picture makes sense only if the
  // current page is another visible child of that same column; otherwise there is nothing on
  // screen to stand in for.
  QWidget* column = view->parentWidget();
  if (current == nullptr || current == view || column == nullptr || current->parentWidget() != column ||
      !current->isVisible()) {
    return nullptr;
  }
  auto* picture = new QLabel(column);
  picture->setObjectName(QStringLiteral("coveredPagePicture"));
  // Pointer events pass through the picture to the widgets under it.
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The column can be taller than the grabbed page, for example 750 against 700. The picture is
  // pinned to the top left so that it lines up with the page it replaces, and the white background
  // fills the remaining 50 rows.
  picture->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture->setPixmap(current->grab());
  picture->setGeometry(QRect(QPoint(0, 0), column->size()));
  picture->show();
  // This lifts the picture above the old page. AnimatePage raises the sliding page afterwards,
  // which gives the order old page, picture, new page.
  picture->raise();
  return picture;
}

}  // namespace

// A message takes at most one of three routes, the first that fits: the window APIs, the tab-bar
// APIs, or, when a web page sent it, the service subscribers. Whatever the route, it then also
// goes to HandleMessageEvent, which acts on the dialog and authorize names. A name handled in both
// places would therefore run twice.
void AppWindow::OnAppMessage(const VelTorBridgeModel& event) {
  if (state_ != kRunning) return;
  const bool canvas = IsCanvas(event.event);
  if (!canvas) {
    VT_LOG(Debug) << "OnAppMessage command:" << event.command << " event: " << event.event
                  << " source pagetype:" << static_cast<int>(event.pageModel.kind)
                  << " source pageid:" << event.pageModel.id << " - target pageId: " << event.webviewIds.join(',');
  }
  if (event.event.contains(QLatin1String("custom_event_initLogs"))) VT_LOG(Trace) << "custom_event_initLogs";
  if (event.extraCommand == QLatin1String("__postmessage_to_appwindow__")) {
    HandleWindowMessage(event);
  } else if (event.extraCommand == QLatin1String("__tarbar_message__")) {
    HandleTabBarMessage(event);
  } else if (event.pageModel.kind == domain::kPageWebView) {
    emit CallServiceSubscribeHandler(event.event, event.paramsString, event.pageModel.id);
  }
  if (!canvas) {
    VT_LOG(Debug) << "OnAppMessage command:" << event.command << " event: " << event.event
                  << " source pagetype:" << static_cast<int>(event.pageModel.kind) << " pageid:" << event.pageModel.id
                  << " finish ";
  }
  // The state is tested again because the handlers and the slots behind the signal run in between
  // and may have ended the running state.
  if (state_ != kRunning) return;
  HandleMessageEvent(event, JsonUtil::Parse(event.paramsString.toStdString()));
}

// Dialog requests hand their callbacks to the modal manager, which then holds the only means of
// answering. Toast and loading requests use no callbacks here.
void AppWindow::HandleMessageEvent(const VelTorBridgeModel& event, const nlohmann::json& params) {
  const QString& name = event.event;
  // Every branch but authorize uses modal_manager_ without a further test and relies on this line.
  // A new branch that can do without the manager has to be named here as well.
  if (modal_manager_ == nullptr && name != QLatin1String("authorize")) return;
  if (name == QLatin1String("showToast")) {
    widgets::ToastParams toast;
    toast.title = WindowArgs::Text(params, "title");
    toast.icon = WindowArgs::Text(params, "icon", QStringLiteral("success"));
    toast.image = WindowArgs::Text(params, "image");
    toast.duration = WindowArgs::Int(params, "duration", 1500);
    toast.mask = WindowArgs::Bool(params, "mask", false);
    modal_manager_->ShowToast(toast);
  } else if (name == QLatin1String("hideToast")) {
    modal_manager_->HideToast(WindowArgs::Bool(params, "noConflict", false));
  } else if (name == QLatin1String("showLoading")) {
    widgets::LoadingParams loading;
    loading.title = WindowArgs::Text(params, "title");
    loading.mask = WindowArgs::Bool(params, "mask", false);
    modal_manager_->ShowLoading(loading);
  } else if (name == QLatin1String("hideLoading")) {
    modal_manager_->HideLoading(WindowArgs::Bool(params, "noConflict", false));
  } else if (name == QLatin1String("showModal")) {
    ShowModalFromArgs(params, event.callbacks);
  } else if (name == QLatin1String("showActionSheet")) {
    widgets::ActionSheetParams sheet;
    sheet.itemList = WindowArgs::Texts(params, "itemList");
    if (sheet.itemList.isEmpty()) return;
    sheet.itemColor = WindowArgs::Text(params, "itemColor", QStringLiteral("#000000"));
    // The sheet takes the callbacks over, so the event must not be answered after this. The test
    // is needed because a message from the host carries none.
    if (event.callbacks) sheet.callbacks = std::move(*event.callbacks);
    modal_manager_->ShowActionSheet(std::move(sheet));
  } else if (name == QLatin1String("authorize")) {
    StartAuthorize(event, params);
  }
}

// The arguments only override defaults, so an empty object still gives a complete dialog with a
// title, content and both buttons. The state and the manager are tested here again, so the method
// doesn't depend on its caller having done so.
void AppWindow::ShowModalFromArgs(const nlohmann::json& args, const std::shared_ptr<util::ApiCallbacks>& callbacks) {
  if (state_ != kRunning || modal_manager_ == nullptr) return;
  widgets::ModalParams params;
  params.title = WindowArgs::Text(args, "title", QStringLiteral("标题"));
  params.content = WindowArgs::Text(args, "content", QStringLiteral("内容"));
  params.showCancel = WindowArgs::Bool(args, "showCancel", true);
  params.cancelText = WindowArgs::Text(args, "cancelText", QStringLiteral("取消"));
  params.cancelColor = WindowArgs::Text(args, "cancelColor", QStringLiteral("#000000"));
  params.confirmText = WindowArgs::Text(args, "confirmText", QStringLiteral("确定"));
  params.confirmColor = WindowArgs::Text(args, "confirmColor", QStringLiteral("#576B95"));
  params.isErrorMessageModal = WindowArgs::Bool(args, "isErrorMessageModal", false);
  params.contentBold = false;
  // The callbacks are moved out of the shared object and belong to the dialog from here on; the
  // caller's pointer still exists but no longer has an answer to give.
  if (callbacks) params.callbacks = std::move(*callbacks);
  modal_manager_->ShowModal(std::move(params));
}

void AppWindow::HandleWindowMessage(const VelTorBridgeModel& event) {
  // No lock: everything runs on the main thread, and a handler re-entered from a nested
  // event loop must not wait for itself.
  if (state_ != kRunning) return;
  const nlohmann::json args = JsonUtil::Parse(event.paramsString.toStdString());
  const QString& name = event.event;
  // These names leave without an answer. OnAppMessage passes the same event to HandleMessageEvent
  // next, and there showModal and showActionSheet move the callbacks into their dialogs; an answer
  // at this point would empty them before the user has chosen anything.
  if (name == QLatin1String("showModal") || name == QLatin1String("showActionSheet") ||
      name == QLatin1String("chooseMedia")) {
    return;
  }
  // Only the main column counts here, so a page that stands in the tab column alone is not found.
  webview::VelTorWebView* page = CurrentPageView(page_widget_main_column_);
  // The branches for these five names dereference page without a test. A new branch that does the
  // same must be added to this list, or it will crash while the main column is empty.
  const bool needs_page = name == QLatin1String("setNavigationBarTitle") ||
                          name == QLatin1String("setNavigationBarColor") || name == QLatin1String("pageScrollTo") ||
                          name == QLatin1String("enableAlertBeforeUnload") ||
                          name == QLatin1String("disableAlertBeforeUnload");
  // Without a page the request has nothing to change and is reported as a success, so a script
  // that calls early gets no error.
  if (needs_page && (page_widget_main_column_->Stack()->count() == 0 || page == nullptr)) {
    Answer(event, true);
    return;
  }
  if (name == QLatin1String("applyUpdate")) {
    // Restart returns after it has sent its request and hidden the window, so the answer at the
    // end of this method still goes out.
    Restart();
  } else if (name == QLatin1String("setNavigationBarTitle")) {
    layout_->SetNavigationBarTitle(
        widgets::VelTitleBarWidget::GetPageTitle(WindowArgs::Text(args, "title"), page));
  } else if (name == QLatin1String("showNavigationBarLoading")) {
    title_bar_->SetLoading(true);
  } else if (name == QLatin1String("hideNavigationBarLoading")) {
    title_bar_->SetLoading(false);
  } else if (name == QLatin1String("setNavigationBarColor")) {
    const QStringList colours = widgets::VelTitleBarWidget::ParseNavigationBarColor(args);
    // The colour is kept on the page as well as shown in the title bar. value(1) gives an empty
    // string when the list has fewer than two entries, where at(1) would be out of range.
    page->navi_bg_color_ = colours.value(1);
    title_bar_->SetNavigationBarColor(colours);
  } else if (name == QLatin1String("pageScrollTo")) {
    // An unloaded page, or one whose client is gone, can't run a script; the request is then still
    // answered as a success. When both arguments are given, scrollTop wins: a value of 120 runs
    // "window.scrollTo(0, 120);" and the selector is ignored.
    if (!page->unloaded_ && page->client() != nullptr) {
      if (WindowArgs::Has(args, "scrollTop")) {
        page->client()->ExecuteJS(
            QStringLiteral("window.scrollTo(0, %1);").arg(WindowArgs::Int(args, "scrollTop", 0)));
      } else if (WindowArgs::Has(args, "selector")) {
        // ScriptLiteral::Text turns the selector into script text, quotes included, which is why
        // the format string has none around %1. The "?." makes a selector that matches nothing a
        // silent no-op instead of a script error.
        page->client()->ExecuteJS(QStringLiteral("document.querySelector(%1)?.scrollIntoView()")
                                      .arg(util::ScriptLiteral::Text(WindowArgs::Text(args, "selector"))));
      }
    }
  } else if (name == QLatin1String("menuButtonList")) {
    // A JSON array, string or number would throw when "menuId" is assigned below, so anything but
    // an object is replaced by an empty one first.
    nlohmann::json params = args.is_object() ? args : nlohmann::json::object();
    if (WindowArgs::Text(params, "menuId").isEmpty()) params["menuId"] = "<invalid menu_id>";
    AppProxyManager::Instance().NotifyProxyMethod("more_custom_menu_click", params);
  } else if (name == QLatin1String("hideHomeButton")) {
    title_bar_->HideHomeButton();
  } else if (name == QLatin1String("enableAlertBeforeUnload")) {
    // OnBackButtonClick looks for this key before it leaves the page and shows the "message" found
    // in it. Enabling again replaces the earlier arguments, and disabling a page that never
    // enabled it erases nothing.
    page->page_options_[QStringLiteral("enableAlertBeforeUnload")] = args;
  } else if (name == QLatin1String("disableAlertBeforeUnload")) {
    page->page_options_.erase(QStringLiteral("enableAlertBeforeUnload"));
  }
  // Names that match no branch also end here and are answered with success.
  Answer(event, true);
}

void AppWindow::HandleTabBarMessage(const VelTorBridgeModel& event) {
  if (state_ != kRunning) return;
  const nlohmann::json args = JsonUtil::Parse(event.paramsString.toStdString());
  // tab_bar_ is used only after this test, and a script in an applet without a tab bar gets a
  // failure.
  if (!AppWindowLayout::TabBarAvailable()) {
    Answer(event, false);
    return;
  }
  const QString& name = event.event;
  using Operation = bool (widgets::TabBarWidget::*)(const nlohmann::json&);
  // These operations report whether they could be carried out, and that result becomes the answer.
  // The three names handled below the loop have no such result and succeed in every case. An
  // operation with the same signature needs only another row here.
  const std::pair<const char*, Operation> operations[] = {
      {"setTabBarBadge", &widgets::TabBarWidget::SetTabBarBadge},
      {"removeTabBarBadge", &widgets::TabBarWidget::RemoveTabBarBadge},
      {"showTabBarRedDot", &widgets::TabBarWidget::ShowTabBarRedDot},
      {"hideTabBarRedDot", &widgets::TabBarWidget::HideTabBarRedDot},
      {"setTabBarItem", &widgets::TabBarWidget::SetTabBarItem}};
  for (const auto& [api, operation] : operations) {
    if (name == QLatin1String(api)) {
      Answer(event, (tab_bar_->*operation)(args));
      return;
    }
  }
  if (name == QLatin1String("setTabBarStyle")) {
    tab_bar_->SetTabBarStyle(args);
  } else if (name == QLatin1String("showTabBar")) {
    // The flag is cleared before the bar is shown, so that the layout and the bar agree. A
    // returning bar changes the room left for the page, so a resize report is scheduled.
    tab_bar_hidden_ = false;
    tab_bar_->show();
    RefreshPageLayout();
  } else if (name == QLatin1String("hideTabBar")) {
    layout_->HideTabBar();
  }
  Answer(event, true);
}

// ---- host commands

void AppWindow::OnCustomInfo(const nlohmann::json& data) {
  const int64_t callback_id = JsonUtil::GetInt64(data, "callback_id", 0);
  // Only type 0 is answered here; for other types nothing is sent back, not even the callback id.
  if (JsonUtil::GetInt(data, "custom_type", 0) != 0) return;
  // The position comes from the frame geometry and includes a window frame if there is one,
  // whereas width() and height() below measure the inside of the window.
  const QRect frame = frameGeometry();
  AppIpcManager::Instance().Send(platform::kIpcMessageCustomInfo,
                                 {{"callback_id", callback_id},
                                  {"x", frame.x()},
                                  {"y", frame.y()},
                                  {"width", width()},
                                  {"height", height()}},
                                 0);
}

void AppWindow::SetFramesetStretch(int stretch) {
  // Until a layout exists the host's request is dropped, not remembered; the same holds for the
  // swap.
  if (layout_) layout_->SetStretch(stretch);
}

void AppWindow::SwapFrameset() {
  if (layout_) layout_->Swap();
}

void AppWindow::OnSetPosition() {
  if (modal_manager_ != nullptr) modal_manager_->SyncGeometry();
  title_bar_->HideMoreMenu();
}

void AppWindow::RaiseWindow(const nlohmann::json& data) {
  // Bit 0 means "leave a minimized window alone". With flags 1 or 3 a minimized window stays where
  // it is and the rest is skipped; with flags 2 it is restored. A window that isn't minimized is
  // raised either way.
  const int flags = data.is_object() ? WindowArgs::Int(data, "flags", 0) : 0;
  if ((flags & 1) != 0 && isMinimized()) return;
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// Showing an applet that already runs raises its window first and then, if the host names another
// page, relaunches onto it. The relaunch doesn't depend on the raise, so it also happens when the
// flags kept the window minimized.
void AppWindow::ShowApplet(const nlohmann::json& data) {
  if (state_ != kRunning) return;
  VT_LOG(Info) << "ShowApplet: " << JsonUtil::Dump(data);
  RaiseWindow(data);
  VT_LOG(Info) << "ShowApplet RaiseWindow finish ";
  QString page_path;
  QString start_params;
  const nlohmann::json params = data.is_object() && data.contains("params") ? data.at("params") : nlohmann::json();
  if (params.is_object()) {
    page_path = WindowArgs::Text(params, "page_path");
    VT_LOG(Info) << "ShowApplet ReLaunch page_path: " << page_path;
    start_params = WindowArgs::Text(params, "start_params");
    VT_LOG(Info) << "ShowApplet ReLaunch start_params: " << start_params;
  }
  webview::VelTorWebView* view = CurrentPageView(page_widget_main_column_);
  VT_LOG(Info) << "ShowApplet ReLaunch webview: " << (view != nullptr ? "true" : "false");
  // Asking for the page that is already current only raises the window, so the user keeps the
  // state of that page. The closing 0 in the signal stands for "no host request to answer".
  if (view != nullptr && !page_path.isEmpty() && page_path != view->page_model_->path) {
    VT_LOG(Info) << "ShowApplet relauch: " << page_path;
    emit WidgetEvent(QStringLiteral("reLaunch"), page_path, start_params, QStringLiteral("reLaunch"), 0);
  }
}

void AppWindow::HideApplet() { showMinimized(); }

void AppWindow::SetModalManager(widgets::ModalManager* manager) {
  modal_manager_ = manager;
  if (manager == nullptr) return;
  // The manager isn't owned here, so the pointer has to be cleared when it goes. The comparison
  // protects a newer manager: if A was replaced by B, the later end of A must not clear B.
  connect(manager, &QObject::destroyed, this, [this, manager] {
    if (modal_manager_ == manager) modal_manager_ = nullptr;
  });
  manager->SetAnchorWidget(sub_widget_);
  connect(this, &AppWindow::WindowMove, manager, &widgets::ModalManager::SyncGeometry, Qt::UniqueConnection);
  // The manager is the context object of this connection, so the lambda and its raw pointer are
  // dropped together with the manager.
  connect(this, &AppWindow::WindowResize, manager, [manager] {
    manager->Relayout();
    manager->SyncGeometry();
  });
  connect(manager, &widgets::ModalManager::ModalVisible, this, &AppWindow::OnModalVisible, Qt::UniqueConnection);
  connect(manager, &widgets::ModalManager::PrivacyGuideLinkClick, this, &AppWindow::OnPrivacyGuideLinkClick,
          Qt::UniqueConnection);
}

// ---- dragging, moving, resizing

void AppWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Only the minimized bit is cleared; a maximized window stays maximized, and the line after
    // next then ends the press before a drag or an edge resize can begin.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    if (isMaximized()) return;
    const Qt::Edges edges = EdgesAt(event->pos());
    // startSystemResize returns false where the platform can't do it, and the press is then
    // treated as the start of an ordinary drag.
    if (edges != Qt::Edges() && windowHandle() != nullptr && windowHandle()->startSystemResize(edges)) return;
    // The offset is the pointer's place inside the window. A press at (520, 310) on a window at
    // (500, 300) gives (20, 10); with the pointer later at (620, 410) the window moves to (600,
    // 400), and so stays under the same spot.
    drag_offset_ = event->globalPos() - geometry().topLeft();
  }
  QFrame::mousePressEvent(event);
}

void AppWindow::mouseMoveEvent(QMouseEvent* event) {
  // A null offset means that no drag is under way. A window whose configuration carries an hwnd_
  // is not dragged from here at all.
  if (util::RuntimeContext().GetConfig().hwnd_.isEmpty() && !drag_offset_.isNull() && (event->buttons() & Qt::LeftButton)) {
    // The window manager moves the window when it can; otherwise the window follows the
    // pointer itself.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
      // The system now follows the pointer. Clearing the offset keeps further move events from
      // asking for a second system move.
      drag_offset_ = QPoint();
    } else {
      move(event->globalPos() - drag_offset_);
    }
  }
  QFrame::mouseMoveEvent(event);
}

void AppWindow::mouseReleaseEvent(QMouseEvent* event) {
  drag_offset_ = QPoint();
  QFrame::mouseReleaseEvent(event);
}

void AppWindow::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  // Before and after the running state nothing is reported and neither the mask layer nor the
  // title bar is touched.
  if (state_ != kRunning) return;
  ReportPosition(event->pos());
  emit WindowMove(event->pos());
  mask_layer_->HideLayer();
  title_bar_->UpdateCapsulePosition();
}

void AppWindow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Resize events can arrive before the mask layer has been made, hence the null test. The layer
  // must cover the window in every state, so this stands before the state test.
  if (mask_layer_ != nullptr) mask_layer_->setGeometry(rect());
  if (state_ != kRunning || event->size() == event->oldSize()) return;
  ReportPosition(pos());
  RefreshPageLayout();
  ApplyOrientation();
  emit WindowResize(event->oldSize(), event->size());
  mask_layer_->HideLayer();
  title_bar_->UpdateCapsulePosition();
}

void AppWindow::ReportPosition(const QPoint& point) {
  AppProxyManager::Instance().NotifyProxyMethod(
      "applet_position", {{"y", point.y()}, {"x", point.x()}, {"width", width()}, {"height", height()}});
}

void AppWindow::ApplyOrientation() {
  // Other orientations leave the margins and the title bar as they are. In portrait, equal margins
  // on both sides centre the content, and the title bar is fixed to a width derived from the
  // window's height.
  if (util::RuntimeContext().GetConfig().GetOrientation() != QLatin1String("portrait")) return;
  const int margin = PortraitMargin(width(), height());
  main_layout_->setContentsMargins(margin, 0, margin, 0);
  title_bar_->setFixedWidth(PortraitWidth(height()));
  // The fixed title bar would otherwise set the least width the layout allows. An explicit minimum
  // takes precedence over the layout's own, so the window can still be made narrower, unless the
  // configuration asks for a minimum itself.
  if (util::RuntimeContext().GetConfig().GetWindowMinWidth() == 0) setMinimumWidth(20);
}

// ---- pages

bool AppWindow::ShowPage(webview::VelTorWebView* view, webview::VelTorWebView::NaviType navi_type, int transition) {
  if (state_ != kRunning || view == nullptr) return false;
  if (view->page_model_->kind == domain::kPageWebView) {
    VT_LOG(Error) << "set h5 on top view";
    return false;
  }
  // AnimatePage raises this counter for each slide it starts. If it goes from 4 to 5 during the
  // call, the result is true and WebviewAnimationFinish is still to come; if it stays at 4, the
  // page was shown without a slide.
  const int slides = slides_started_;
  // The menu belongs to the page it was opened on (its items are that page's).
  title_bar_->HideMoreMenu();
  layout_->ShowPage(view, navi_type, transition);
  return slides_started_ != slides;
}

int AppWindow::GetPageHeight(const domain::PageModel* page) const {
  return (layout_ && page != nullptr) ? layout_->GetPageHeight(*page) : 0;
}

int AppWindow::GetPageWidth(const domain::PageModel* page) const {
  return (layout_ && page != nullptr) ? layout_->GetPageWidth(*page) : 0;
}

void AppWindow::AnimatePage(webview::VelTorWebView* view, webview::VelTorWebView* current, int mode,
                            const std::function<void()>& before, const std::function<void()>& after) {
  // Mode 0 runs both steps at once and emits no WebviewAnimationFinish. Mode 1 slides the view in
  // from the right, mode 2 slides the old page out to the right, and with any other mode neither
  // step is run.
  if (mode == 0) {
    if (before) before();
    if (after) after();
    return;
  }
  if (mode != 1 && mode != 2) return;
  QWidget* animated = view;
  QRect from;
  QRect to;
  QLabel* covered = nullptr;
  if (mode == 1) {
    // The page slides into its column's place (the window's width and the page's height).
    // It shows first where it starts, outside the column, so that it never stands in its
    // place unpainted before the slide.
    QWidget* column = view->parentWidget();
    // With a window 400 wide and a column of 400 by 700, the page goes from x = 400 to x = 0 at
    // its full size, so it is only moved and never scaled.
    to = column != nullptr ? column->rect() : QRect(0, 0, width(), height());
    from = to.translated(width(), 0);
    // The picture has to be taken before the new view is shown and raised over the old page.
    covered = PictureOfCoveredPage(current, view);
    view->setGeometry(from);
    view->show();
    view->raise();
  } else {
    animated = (current != nullptr && current->h5_webview_ != nullptr) ? current->h5_webview_ : current;
    if (animated == nullptr) animated = view;
    from = animated->geometry();
    to = QRect(QPoint(width(), 0), from.size());
  }
  // The animation is a child of the widget it moves, so it can't outlive it.
  auto* animation = new QPropertyAnimation(animated, "geometry", animated);
  animation->setDuration(300);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->setStartValue(from);
  animation->setEndValue(to);
  QPointer<QWidget> guarded(animated);
  // The picture goes with the slide, also when the sliding page goes first.
  if (covered != nullptr) connect(animation, &QObject::destroyed, covered, &QObject::deleteLater);
  connect(animation, &QPropertyAnimation::finished, this, [this, guarded, mode, after] {
    // The page is hidden before the after step runs, and the signal comes last, so whoever
    // receives it finds the transition complete.
    if (mode == 2 && guarded) guarded->hide();
    if (after) after();
    emit WebviewAnimationFinish();
  });
  // The start and end positions are fixed by now, so layout changes made in this step don't alter
  // the path of the slide.
  if (before) before();
  ++slides_started_;
  // The animation deletes itself when it stops, and that deletion is also what removes the picture
  // of the covered page.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppWindow::SetAppletLogo(const QString& applet_name) {
  if (state_ != kRunning) return;
  if (!applet_name.isEmpty()) loading_page_->SetTitle(applet_name);
  NameWindow(applet_name);
  loading_page_->SetLogo(util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png"));
}

// ---- covers

void AppWindow::OnShowCoverWidget(QWidget* widget, bool hide_capsule, bool send_error_page_message) {
  // A failure page is final: once one is shown, or the window is closed, no cover can replace it.
  // OnHideCoverWidget and OnRouteEventDone respect the same state and leave it in place.
  if (state_ == kFailureShown || state_ == kClosed) return;
  ShowCoverWidget(widget);
  if (hide_capsule) {
    title_bar_->HideCapsuleButtons();
    title_bar_->SetPageStyle(nullptr, webview::VelTorWebView::kNaviNone);
  }
  if (send_error_page_message) {
    // The state changes only after the cover is in place, and before the host is told, so a
    // command that follows the message already meets the failure state.
    state_ = kFailureShown;
    AppIpcManager::Instance().Send(platform::kIpcMessageErrorPageShow, nlohmann::json::object(), 0);
  }
}

void AppWindow::ShowFailurePage(const util::ErrorCode& error) {
  VT_LOG(Info) << "ShowFailurePage" << error.name << error.code;
  auto* page = new widgets::VeltorFaileWidget(nullptr, error);
  connect(page, &widgets::VeltorFaileWidget::CloseButtonClicked, this, &AppWindow::OnClose);
  OnShowCoverWidget(page, true, true);
  // A window that already shows a failure (or is closed) keeps what it has.
  if (page->parentWidget() == nullptr) page->deleteLater();
}

void AppWindow::OnHideCoverWidget() {
  if (state_ != kFailureShown) RemoveCoverWidget();
}

void AppWindow::OnRouteEventDone() {
  if (state_ != kFailureShown) RemoveCoverWidget();
}

}  // namespace com::quandrel::veltor::manager
