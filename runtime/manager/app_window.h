#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "apis/window_metrics_source.h"
#include "app/error_code.h"
#include "domain/sub_widget_notify_type.h"
#include "domain/veltor_bridge_model.h"
#include "manager/notify_type.h"
#include "webview/veltor_web_view.h"

class QGridLayout;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::util {
class ApiCallbacks;
}

namespace com::quandrel::veltor::widgets {
class LoadingPage;
class ModalManager;
class TabBarWidget;
class VelMaskLayer;
class VelPageWidget;
class VelTitleBarWidget;
}  // namespace com::quandrel::veltor::widgets

namespace com::quandrel::veltor::manager {

// Slots called by name spell the record's parameter "const VelTorBridgeModel&".
using domain::VelTorBridgeModel;
using domain::SubWidgetNotifyType;

class AppWindowLayout;
struct AuthorizeRequestRecord;

// The applet's native window: the title bar over a stack of the page area, the loading page
// and cover pages; the page area holds the two page columns and the tab bar, arranged by the
// layout strategy. It answers the chrome's actions, the window's script APIs, the host's
// window commands and the authorisation flow, and every way of closing the applet ends in
// its close sequence. Main thread only.
class AppWindow : public QFrame, public service::WindowMetricsSource {
  Q_OBJECT

 public:
  enum State : int32_t { kUnderConstruction = 0, kConstructed = 1, kRunning = 2, kFailureShown = 3, kClosed = 4 };

  explicit AppWindow(api::VeltorOpenApi* open_api, QWidget* parent = nullptr);
  ~AppWindow() override;

  void Init();
  int32_t state() const { return state_; }
  // The main page column (the page manager's container).
  QWidget* PageContainer() const;

  // Start options (also on NotifyType 2) and the resizable size.
  void ApplyWindowOptions();
  void AnimateToDefaultGeometry();
  static void InstallLanguage(const QString& language);
  void InitLanguage();

  void SetModalManager(widgets::ModalManager* manager);
  widgets::ModalManager* modal_manager() const { return modal_manager_; }

  // The launch: the title bar takes the app-wide navigation style, and from then on each
  // page shown styles it (title, colours, buttons, capsule).
  void SetupTitleBar();

  // Pages and their sizes, for the page manager and the lifecycle. ShowPage is true when the
  // page slides in or out: WebviewAnimationFinish follows once the slide has ended.
  bool ShowPage(webview::VelTorWebView* view,
                webview::VelTorWebView::NaviType navi_type = webview::VelTorWebView::kNaviNone, int transition = 0);
  int GetPageHeight(const domain::PageModel* page) const;
  int GetPageWidth(const domain::PageModel* page) const;
  void AnimatePage(webview::VelTorWebView* view, webview::VelTorWebView* current, int mode,
                   const std::function<void()>& before, const std::function<void()>& after);
  webview::VelTorWebView* CurrentPageView(widgets::VelPageWidget* column) const;
  webview::VelTorWebView* CurrentPage() const;

  // Lifecycle steps.
  void OnLaunch();
  void OnFileReady();
  void ShowPageContainer();
  void OnFirstViewReady();
  void ShowLoading();
  void UpdateLoadingPage();
  void RefreshPageLayout();

  // Chrome actions.
  void OnBackButtonClick(int64_t callback_id);
  void OnMoreButtonClick(bool ask_host);
  void GoHome();
  void Restart();
  void ShowClearCacheDialog();
  void FetchMoreMenuHandler();
  void ClearCache(const nlohmann::json& answer);
  void UpdateMoreMenuHandlerList(const QString& list_text);

  // Host commands of the link.
  void OnCustomInfo(const nlohmann::json& data);
  void SetFramesetStretch(int stretch);
  void SwapFrameset();
  void OnSetPosition();
  void ShowApplet(const nlohmann::json& data);
  void HideApplet();
  void RaiseWindow(const nlohmann::json& data);
  void ReportPosition(const QPoint& point);
  void ApplyOrientation();

  // Covers over the page area. The failure page ends the window's running state; its close
  // button closes the applet.
  void ShowCoverWidget(QWidget* widget);
  void ShowFailurePage(const util::ErrorCode& error);
  void RemoveCoverWidget();

  // Script APIs that reach the window.
  void HandleWindowMessage(const VelTorBridgeModel& event);
  void HandleTabBarMessage(const VelTorBridgeModel& event);
  void ShowModalFromArgs(const nlohmann::json& args, const std::shared_ptr<util::ApiCallbacks>& callbacks);

  // The native shell of this platform.
  void SetupNativeWindow();
  void SetNativeResizable();
  void HideApplication();
  void ShowApplication();
  static QString GetBundlePath();
  static QString BundlePathOf(const QString& application_dir);
  void SetDockIcon(const QString& path);
  // The applet's name as the window's title; an empty name changes nothing.
  void NameWindow(const QString& name);
  bool native_styled() const { return native_styled_; }
  bool native_resizable() const { return native_resizable_; }

  service::WindowMetrics Metrics() const override;

  // The chrome, for the layout strategies, the page manager and tests.
  widgets::VelTitleBarWidget* title_bar() const { return title_bar_; }
  widgets::TabBarWidget* tab_bar() const { return tab_bar_; }
  widgets::VelPageWidget* main_column() const { return page_widget_main_column_; }
  widgets::VelPageWidget* tab_column() const { return page_widget_tab_column_; }
  widgets::LoadingPage* loading_page() const { return loading_page_; }
  widgets::VelMaskLayer* mask_layer() const { return mask_layer_; }
  QWidget* sub_widget() const { return sub_widget_; }
  QWidget* main_widget() const { return main_widget_; }
  QStackedLayout* content_stack() const { return content_stack_; }
  QGridLayout* grid_layout() const { return grid_layout_; }
  QVBoxLayout* main_layout() const { return main_layout_; }
  QTimer* resize_timer() const { return resize_timer_; }
  AppWindowLayout* layout_strategy() const { return layout_.get(); }
  bool tab_bar_hidden() const { return tab_bar_hidden_; }
  void set_tab_bar_hidden(bool hidden) { tab_bar_hidden_ = hidden; }
  bool title_bar_inited() const { return title_bar_inited_; }
  void set_title_bar_inited(bool inited) { title_bar_inited_ = inited; }
  QWidget* left_line() const { return left_line_; }
  QWidget* right_line() const { return right_line_; }
  double portrait_ratio() const { return portrait_ratio_; }
  // Authorisation requests not decided yet (the current one included).
  std::size_t PendingAuthorizations() const { return authorize_queue_.size(); }

  static constexpr double kPortraitRatio = 0.5125;
  // Page width and side margin of the portrait layout.
  static int PortraitWidth(int height);
  static int PortraitMargin(int width, int height);
  static constexpr int kResizeMargin = 6;

 signals:
  void ChooseFileFinish(const QStringList& res);
  void AppletClosed();
  void DownloadFinished(const QString& path);
  void WindowMove(const QPoint& pos);
  void WindowResize(const QSize& old, const QSize& size);
  void ExecuteServiceJavaScript(const QString& code);
  void CallServiceSubscribeHandler(const QString& event_name, const QString& params, int64_t webview_id);
  void WidgetEvent(const QString& routetype, const QString& url, const QString& query, const QString& opentype,
                   int callback_id);
  void WidgetEvent(const QString& routetype, const QString& url, const QString& query, const QString& opentype);
  void SubWidgetNotify(com::quandrel::veltor::domain::SubWidgetNotifyType type, const QVariant& data);
  void NotifyOther(com::quandrel::veltor::manager::NotifyType type, const QVariant& data);
  void ShowPrivacyGuidePage();
  void ShowWebviewDebug();
  void WebviewAnimationFinish();
  void CloseWebviewDebug();

 public slots:
  void OnAppMessage(const VelTorBridgeModel& event);
  void OnSubWidgetNotify(com::quandrel::veltor::domain::SubWidgetNotifyType type, const QVariant& data);
  void OnNotify(com::quandrel::veltor::manager::NotifyFrom from, com::quandrel::veltor::manager::NotifyType type,
                const QVariant& data);
  void OnModalVisible(bool vis);
  void OnShowCoverWidget(QWidget* widget, bool hide_capsule, bool send_error_page_message);
  void OnHideCoverWidget();
  void OnRouteEventDone();
  // Closes the applet, once: the guard is released, the link and the sockets closed, the
  // lifecycle finished (AppletClosed, handled directly) and the event loop ended.
  void OnClose();
  void OnShowCoverPage(QWidget* widget);
  void SetAppletLogo(const QString& applet_name);

 private slots:
  void OnResizeTimeout();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildWidgets();
  void CreateEditMenu();
  void ConnectChrome();
  // The edges under a point of the window for edge resizing (none outside the margin).
  Qt::Edges EdgesAt(const QPoint& pos) const;
  void OnMenuItemClicked(const QVariant& data);
  void ShowMoreMenuWhenListed();
  void EmitBackRoute(int64_t callback_id);
  void Quit();
  void HandleMessageEvent(const VelTorBridgeModel& event, const nlohmann::json& params);

  // The authorisation flow: one request at a time, the next once the current is decided.
  void StartAuthorize(const VelTorBridgeModel& event, const nlohmann::json& params);
  void RunNextAuthorize();
  void OnAuthorizeData(const nlohmann::json& privacy);
  void FinishAuthorize(const AuthorizeRequestRecord& record, bool allowed);
  void OnPrivacyGuideLinkClick();

  api::VeltorOpenApi* open_api_;
  widgets::ModalManager* modal_manager_ = nullptr;  // not owned; cleared when it goes
  QStackedLayout* window_layout_ = nullptr;
  QStackedLayout* content_stack_ = nullptr;
  QVBoxLayout* main_layout_ = nullptr;
  QWidget* main_widget_ = nullptr;
  QGridLayout* grid_layout_ = nullptr;
  QWidget* sub_widget_ = nullptr;
  QWidget* left_line_ = nullptr;
  QWidget* right_line_ = nullptr;
  widgets::VelPageWidget* page_widget_tab_column_ = nullptr;
  widgets::VelPageWidget* page_widget_main_column_ = nullptr;
  widgets::VelTitleBarWidget* title_bar_ = nullptr;
  widgets::TabBarWidget* tab_bar_ = nullptr;
  widgets::LoadingPage* loading_page_ = nullptr;
  widgets::VelMaskLayer* mask_layer_ = nullptr;
  QTimer* resize_timer_ = nullptr;
  int32_t state_ = kUnderConstruction;
  bool tab_bar_hidden_ = false;
  bool title_bar_inited_ = false;
  QPoint drag_offset_;
  bool resizable_remembered_ = false;
  double portrait_ratio_ = kPortraitRatio;
  std::unique_ptr<AppWindowLayout> layout_;

  // Page slides started so far (ShowPage tells the page manager whether one began).
  int slides_started_ = 0;
  bool native_styled_ = false;
  bool native_resizable_ = false;
  std::deque<std::shared_ptr<AuthorizeRequestRecord>> authorize_queue_;
  bool authorize_running_ = false;
  nlohmann::json guide_privacy_;
  bool guide_link_armed_ = false;
  QMetaObject::Connection menu_list_connection_;
  // Counts the waits for a page's menu handlers, so that the bound of an ended wait does
  // not end a later one.
  quint64 menu_list_waits_ = 0;
};

}  // namespace com::quandrel::veltor::manager
