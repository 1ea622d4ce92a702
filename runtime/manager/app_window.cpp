/*
 * Builds and runs the applet's top-level window: it nests the title bar, page columns and tab bar
 * in layouts, installs the language, sizes and places the window, and handles showing, hiding and
 * restoring it. The constructor only makes the widgets and ends in kConstructed; Init shapes the
 * window, shows it, enters kRunning, connects the widgets' signals and creates the layout object
 * that arranges pages. ShowApplication and the restore handling do nothing before kRunning.
 * Settings come from the shared runtime context, and the window enters itself in the shared
 * ApiSeams for as long as it lives.
 */
#include "manager/app_window.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QIcon>
#include <QKeySequence>
#include <QWindowStateChangeEvent>

#include "api/launch_timeline.h"
#include "app/context_access.h"
#include "app/path_util.h"
#include "app/translate_service.h"
#include "app/veltor_service.h"
#include "apis/api_seams.h"
#include "domain/log_category.h"
#include "manager/app_stacked_layout.h"
#include "manager/authorize_request_record.h"
#include "manager/window_options.h"
#include "storage/settings_repository.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/loading_page.h"
#include "widgets/modal_manager.h"
#include "widgets/tab_bar_widget.h"
#include "widgets/vel_mask_layer.h"
#include "widgets/vel_page_widget.h"
#include "widgets/vel_title_bar_widget.h"

namespace com::quandrel::veltor::manager {

namespace {

void Milestone(const char* event, int32_t level) { api::LaunchTimeline::Instance().Record(event, level); }

// The applet's id and version are both in the key, so id "a1" with version "2.0" gives
// "a1:resizable:2.0" and a choice stored for one version is not found under another.
QString RememberedKey() {
  const service::VelTorService& context = util::RuntimeContext();
  return context.GetConfig().app_id_ + QStringLiteral(":resizable:") + context.applet_.version;
}

}  // namespace

AppWindow::AppWindow(api::VeltorOpenApi* open_api, QWidget* parent)
    : QFrame(parent, Qt::WindowFlags()), open_api_(open_api), resize_timer_(new QTimer(this)) {
  widgets::RegisterChromeMetaTypes();
  setAttribute(Qt::WA_AlwaysShowToolTips);
  window_layout_ = new QStackedLayout(this);
  setObjectName(QStringLiteral("appWindow"));
  BuildWidgets();
  CreateEditMenu();
  InitLanguage();
  state_ = kConstructed;
}

AppWindow::~AppWindow() {
  service::ApiSeams& seams = service::ApiSeams::Get();
  // Cleared only while it still points here, so a window that registered itself later keeps its
  // entry.
  if (seams.window == this) seams.window = nullptr;
  QObject::disconnect(menu_list_connection_);
}

// The nesting is main_widget_ in the window, then the title bar above content_stack_, then
// sub_widget_ as a page of that stack, then the grid with the page column and the tab bar. Other
// full-size pages can therefore replace sub_widget_ while the title bar stays.
void AppWindow::BuildWidgets() {
  main_widget_ = new QWidget(this);
  main_widget_->setObjectName(QStringLiteral("mainWidget"));
  sub_widget_ = new QWidget(main_widget_);
  sub_widget_->setObjectName(QStringLiteral("subWidget"));
  for (QWidget* widget : {main_widget_, sub_widget_}) {
    QSizePolicy policy = widget->sizePolicy();
    // Hiding either widget keeps its space reserved in the layout, so nothing around it shifts.
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
  }
  // Created without a parent; it becomes part of main_widget_ when main_layout_ takes it in with
  // addLayout.
  content_stack_ = new QStackedLayout;
  grid_layout_ = new QGridLayout(sub_widget_);
  grid_layout_->setContentsMargins(0, 0, 0, 0);
  grid_layout_->setSpacing(0);
  window_layout_->addWidget(main_widget_);
  main_layout_ = new QVBoxLayout(main_widget_);
  main_layout_->setContentsMargins(0, 0, 0, 0);
  main_layout_->setSpacing(0);
  title_bar_ = new widgets::VelTitleBarWidget(this);
  tab_bar_ = new widgets::TabBarWidget(this);
  page_widget_tab_column_ = new widgets::VelPageWidget(this);
  page_widget_main_column_ = new widgets::VelPageWidget(this);
  page_widget_tab_column_->Stack()->setObjectName(QStringLiteral("tabPageContainer"));
  page_widget_main_column_->Stack()->setObjectName(QStringLiteral("pageContainer"));
  // The columns are made without a parent: the sub widget holds them until a layout adopts
  // them (the tab column only in the frameset arrangement).
  page_widget_tab_column_->setParent(sub_widget_);
  page_widget_main_column_->setParent(sub_widget_);
  page_widget_tab_column_->hide();
  left_line_ = new QWidget(this);
  right_line_ = new QWidget(this);
  for (QWidget* line : {left_line_, right_line_}) {
    line->setFixedWidth(1);
    line->hide();
  }
  main_layout_->addWidget(title_bar_);
  main_layout_->addLayout(content_stack_);
  content_stack_->addWidget(sub_widget_);
  grid_layout_->addWidget(page_widget_main_column_, 0, 0, 1, 1);
  grid_layout_->addWidget(tab_bar_, 1, 0, 1, 1);
  tab_bar_->hide();
  mask_layer_ = new widgets::VelMaskLayer(this);
  page_widget_main_column_->stackUnder(mask_layer_);
  loading_page_ = new widgets::LoadingPage(this);
}

void AppWindow::CreateEditMenu() {
  // No menu bar on this platform: the editing commands are window actions with their
  // shortcuts. A focused page view claims its editing keys before they reach these.
  struct Entry {
    // QT_TR_NOOP only marks the text for extraction; the translation is looked up by tr() in the
    // loop.
    const char* text;
    QKeySequence::StandardKey key;
  };
  const Entry entries[] = {{QT_TR_NOOP("&Undo"), QKeySequence::Undo},   {QT_TR_NOOP("&Redo"), QKeySequence::Redo},
                           {QT_TR_NOOP("&Cut"), QKeySequence::Cut},     {QT_TR_NOOP("&Copy"), QKeySequence::Copy},
                           {QT_TR_NOOP("&Paste"), QKeySequence::Paste}, {QT_TR_NOOP("&Select All"), QKeySequence::SelectAll}};
  for (const Entry& entry : entries) {
    auto* action = new QAction(tr(entry.text), this);
    // A standard key stands for all the shortcuts the platform binds to that command, not just
    // one.
    action->setShortcuts(entry.key);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
  auto* about = new QAction(tr("&About"), this);
  about->setMenuRole(QAction::AboutRole);
  addAction(about);
}

void AppWindow::InitLanguage() { InstallLanguage(util::RuntimeContext().GetConfig().GetLanguage()); }

void AppWindow::InstallLanguage(const QString& language) {
  // Every translation of the process (texts, and the server client's language header)
  // comes from the one installed translator; a new language replaces its table.
  util::TranslateService& translator = util::TranslateService::Installed();
  // When the wanted language fails to load, the built-in table is loaded instead, so the texts do
  // not depend on the language folder being complete.
  if (translator.Load(language, util::PathUtil::ResourcesDir(QStringLiteral("languages")))) {
    VT_LOG(Info) << "install language success: " << language;
  } else {
    VT_LOG(Error) << "install language fail: " << language << " failback to zh_CN";
    translator.Load(QLatin1String(util::TranslateService::kBuiltInLanguage),
                    QLatin1String(util::TranslateService::kBuiltInFolder));
  }
  // Sent after either table is in place, so that widgets which retranslate on this event read the
  // new texts. sendEvent delivers before it returns, which is why the event can live on the stack.
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

void AppWindow::Init() {
  Milestone("AppWindow begin Init", 2);
  VT_LOG(Info) << "main window created";
  const service::VelTorBootConfig& config = util::RuntimeContext().GetConfig();
  // The frameless shell is for a desktop view with no host window handle; with a handle, or in
  // another view mode, Init leaves the window flags alone.
  const bool desktop = config.hwnd_.isEmpty() && config.GetViewMode() == QLatin1String("desktop");
  const bool hidden_start = config.pending_ || config.IsHelperProcess();
  // The frameless shell, the size and the place are set before the window first shows:
  // changing flags re-creates the window, and a window manager places and sizes a window as
  // it maps it, so a change that follows the first show races with that.
  if (!hidden_start && desktop) SetupNativeWindow();
  // A hidden start skips sizing and placing as well as the shell. It still passes through show()
  // below and is hidden straight after, then continues with the same setup as a visible start.
  if (!hidden_start) ApplyWindowOptions();
  title_bar_->ShowWindowButtons();
  show();
  Milestone("AppWindow after show", 2);
  if (hidden_start) {
    VT_LOG(Info) << "main window pending_";
    HideApplication();
  }
  Milestone("AppWindow after embed", 2);
  // From here on changeEvent and ShowApplication act, and so do the layout methods that test for a
  // running window. State changes caused by the first show come before this and are ignored by
  // changeEvent.
  state_ = kRunning;
  ConnectChrome();
  service::ApiSeams::Get().window = this;
  Milestone("AppWindow exit Init", 2);
  ShowLoading();
  layout_ = std::make_unique<AppStackedLayout>(this);
  // A modal manager set before Init is kept; only a window without one gets the default.
  if (modal_manager_ == nullptr) SetModalManager(new widgets::ModalManager(this));
}

void AppWindow::SetupTitleBar() {
  Milestone("AppWindow title_bar_ begin", 2);
  title_bar_->ApplyNavigationStyle();
  // ApplyPageStyle in the stacked layout leaves the title bar untouched until this is set, so no
  // page style is applied ahead of the navigation style.
  title_bar_inited_ = true;
  Milestone("AppWindow title_bar_ inited", 2);
}

// The title bar and the tab bar report through the same slot, OnSubWidgetNotify. Hiding the mask
// layer also closes the title bar's more menu, so the menu does not stay open without its mask.
void AppWindow::ConnectChrome() {
  connect(resize_timer_, &QTimer::timeout, this, &AppWindow::OnResizeTimeout, Qt::UniqueConnection);
  connect(title_bar_, &widgets::VelTitleBarWidget::SubWidgetNotify, this, &AppWindow::OnSubWidgetNotify);
  connect(tab_bar_, &widgets::TabBarWidget::SubWidgetNotify, this, &AppWindow::OnSubWidgetNotify);
  connect(title_bar_, &widgets::VelTitleBarWidget::HideAboutPage, this, &AppWindow::RemoveCoverWidget);
  connect(title_bar_, &widgets::VelTitleBarWidget::HideSettingPage, this, &AppWindow::RemoveCoverWidget);
  connect(mask_layer_, &widgets::VelMaskLayer::Hided, title_bar_, &widgets::VelTitleBarWidget::HideMoreMenu);
}

void AppWindow::ApplyWindowOptions() {
  bool remembered = false;
  // The key needs the applet's id and version, so the lookup waits until there is an applet. When
  // nothing is stored the flag stays unset, and a later call looks again.
  if (!resizable_remembered_ && util::RuntimeContext().has_applet_) {
    const QString key = RememberedKey();
    if (service::SettingsRepository::Exists(key)) {
      resizable_remembered_ = true;
      remembered = QVariant(service::SettingsRepository::Get(key)).toBool();
    }
  }
  const WindowOptions options = WindowOptions::FromConfig(util::RuntimeContext().GetConfig());
  QScreen* primary = QGuiApplication::primaryScreen();
  QVector<QRect> screens;
  for (QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
  // Without a primary screen, a 1920 by 1080 area at the origin stands in for both the full and
  // the available area. With one, the available area leaves out panels and docks, while the full
  // area includes them.
  const QRect full = primary != nullptr ? primary->geometry() : QRect(0, 0, 1920, 1080);
  const QRect available = primary != nullptr ? primary->availableGeometry() : full;
  const WindowOptions::Geometry geometry = options.Compute(remembered, full, available, screens);
  // The minimum comes first because resize() is bounded by it. Maximizing comes last, so the
  // position and size set here are the normal geometry the window returns to when it is restored.
  setMinimumSize(geometry.minimum);
  move(geometry.position);
  resize(geometry.size);
  if (geometry.maximized) showMaximized();
}

void AppWindow::AnimateToDefaultGeometry() {
  const WindowOptions options = WindowOptions::FromConfig(util::RuntimeContext().GetConfig());
  // An embedded window does not set its own geometry here, so nothing is animated.
  if (options.embedded) return;
  QScreen* primary = QGuiApplication::primaryScreen();
  const QRect full = primary != nullptr ? primary->geometry() : QRect(0, 0, 1920, 1080);
  // The window is the animation's parent, so it is freed with the window if that goes first;
  // otherwise it deletes itself when it stops.
  auto* animation = new QPropertyAnimation(this, "geometry", this);
  animation->setDuration(300);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->setStartValue(geometry());
  animation->setEndValue(options.ResizableGeometry(geometry(), full));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* AppWindow::PageContainer() const { return page_widget_main_column_; }

void AppWindow::NameWindow(const QString& name) {
  // The window's title is its name on the display (task switchers, window lists); the
  // frameless window shows it nowhere itself.
  if (!name.isEmpty()) setWindowTitle(name);
}

service::WindowMetrics AppWindow::Metrics() const {
  service::WindowMetrics metrics;
  // pos() includes a window frame and size() does not; in the frameless shell there is no frame
  // and the two describe the same rectangle.
  metrics.geometry = QRect(pos(), size());
  metrics.screen = screen();
  // The height is reported even when the bar is hidden, so readers need titleBarHidden as well to
  // know whether it takes up space.
  metrics.titleBarHeight = title_bar_->height();
  metrics.titleBarHidden = title_bar_->isHidden();
  metrics.tabBarHeight = tab_bar_->height();
  return metrics;
}

// ---- the native shell of this platform

void AppWindow::SetupNativeWindow() {
  // Changing the window flags hides the window, so its visibility is noted first and a window that
  // was on show is shown again at the end.
  const bool was_visible = isVisible();
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  // Opaque, with square corners: a translucent top-level window paints black without a
  // compositor, and a shape cut round at the corners leaves jagged notches through which
  // whatever lies under the window shows (black on a bare display, in screen grabs too).
  setAttribute(Qt::WA_TranslucentBackground, false);
  clearMask();
  native_styled_ = true;
  if (was_visible) show();
}

// Takes effect only after SetupNativeWindow has set native_styled_, and only ever switches
// resizing on. EdgesAt reports no edges until then.
void AppWindow::SetNativeResizable() {
  // Edge resizing belongs to the frameless shell; a framed window resizes through its frame.
  if (native_styled_ && util::RuntimeContext().app_config_.resizable) native_resizable_ = true;
}

// The portrait ratio 0.5125 in exact decimal arithmetic (a double product of 800 gives 409).
int AppWindow::PortraitWidth(int height) { return static_cast<int>(static_cast<int64_t>(height) * 5125 / 10000); }

// Half of what the width leaves beside a portrait column, in the same integer arithmetic: 1000 by
// 800 gives (10000000 - 4100000) / 20000 = 295 on each side of a column 410 wide. The 64-bit
// products keep large sizes from overflowing. The result is negative when the width is well below
// the portrait width.
int AppWindow::PortraitMargin(int width, int height) {
  return static_cast<int>((static_cast<int64_t>(width) * 10000 - static_cast<int64_t>(height) * 5125) / 20000);
}

// Near a corner two edges are returned together, which means a diagonal resize. Each band is
// kResizeMargin pixels deep: on the left x runs from 0 to the margin minus 1, on the right it
// covers the last pixels up to width minus 1. A maximized window has no edges to drag.
Qt::Edges AppWindow::EdgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  if (!native_resizable_ || isMaximized()) return edges;
  if (pos.x() < kResizeMargin) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
  if (pos.y() < kResizeMargin) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
  return edges;
}

void AppWindow::HideApplication() { hide(); }

void AppWindow::ShowApplication() {
  if (state_ != kRunning) return;
  // A hidden start left the shell out in Init, so it is set up here before the window is shown. A
  // window with a host handle keeps its flags.
  if (util::RuntimeContext().GetConfig().hwnd_.isEmpty()) SetupNativeWindow();
  show();
  RaiseWindow(nlohmann::json());
}

// Trailing slashes go first, so that the ending can match: "/Apps/X.app/Contents/MacOS/" becomes
// "/Apps/X.app". A lone "/" stays as it is, and a path without that ending loses only its trailing
// slashes.
QString AppWindow::BundlePathOf(const QString& application_dir) {
  static const QString kMacEnding = QStringLiteral("/Contents/MacOS");
  QString path = application_dir;
  while (path.endsWith(QLatin1Char('/')) && path.size() > 1) path.chop(1);
  if (path.endsWith(kMacEnding)) path.chop(kMacEnding.size());
  return path;
}

QString AppWindow::GetBundlePath() { return BundlePathOf(QCoreApplication::applicationDirPath()); }

void AppWindow::SetDockIcon(const QString& path) {
  const QIcon icon(path);
  // A null icon leaves the current icons in place. Otherwise it is set both on this window and as
  // the application's default for windows without an icon of their own.
  if (icon.isNull()) return;
  setWindowIcon(icon);
  QApplication::setWindowIcon(icon);
}

void AppWindow::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (state_ != kRunning || event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // Qt has already applied the new state when this event arrives, so windowState() gives the new
  // one and the event carries the old. A window going from minimized back to normal thus reaches
  // the modal manager's RestoreWindow, while a change from normal to maximized does not.
  const Qt::WindowStates now = windowState();
  if (change->oldState() == Qt::WindowMinimized && (now == Qt::WindowMaximized || now == Qt::WindowNoState) &&
      modal_manager_ != nullptr) {
    modal_manager_->RestoreWindow();
  }
}

void AppWindow::Quit() { QCoreApplication::quit(); }

}  // namespace com::quandrel::veltor::manager
