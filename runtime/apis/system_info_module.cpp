/*
 * Reports facts about the system, the window, the applet and the device as JSON objects. Invoke
 * picks a builder by name and sends its object either through the callbacks or into the
 * synchronous slot. Builders that depend on the window take its metrics as a parameter, which
 * CurrentWindow fetches from the module seams, while the applet, configuration and framework
 * values come from the service singleton. Nothing is cached, so each call reads the current state.
 */
#include "apis/system_info_module.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QSysInfo>

#include "apis/api_seams.h"
#include "app/device_info.h"
#include "app/veltor_service.h"

namespace com::quandrel::veltor::service {

namespace {

// Reported as both "version" and "runtimeSDKVersion"; the framework's own version goes into
// separate fields.
constexpr char kRuntimeVersion[] = "1.7.3";
constexpr int kDefaultTitleBarHeight = 44;

std::string Text(const QString& text) { return text.toStdString(); }

std::string Device(const char* key) { return Text(util::DeviceInfo::GetValue(QString::fromLatin1(key))); }

std::string AppValue(const char* key) {
  return Text(VelTorService::GetInstance().GetConfig().GetAppValue(QString::fromLatin1(key)));
}

std::string FrameworkVersion() { return Text(VelTorService::GetInstance().framework_.version); }

// May still return null, when the window has no screen and the application has no primary one, so
// callers check the result.
QScreen* ScreenOf(const WindowMetrics& window) {
  return window.screen != nullptr ? window.screen : QGuiApplication::primaryScreen();
}

// Falls back to 1.0, which means unscaled, when there is no screen.
double PixelRatio(const WindowMetrics& window) {
  QScreen* screen = ScreenOf(window);
  return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// Both landscape directions count as landscape. Everything else is "portrait", including the
// primary orientation used when there is no screen.
std::string Orientation(const WindowMetrics& window) {
  QScreen* screen = ScreenOf(window);
  const Qt::ScreenOrientation orientation = screen != nullptr ? screen->orientation() : Qt::PrimaryOrientation;
  const bool landscape =
      orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation;
  return landscape ? "landscape" : "portrait";
}

// The area is moved down by the title bar and keeps its size. A window at (100, 50) of 800 by 600
// with a bar of 44 gives left 100, top 94, right 900 and bottom 694. Right and bottom are position
// plus size, one more than QRect's own right() and bottom() would give.
nlohmann::json SafeArea(const WindowMetrics& window, int title_bar_height) {
  const QRect& g = window.geometry;
  return {{"left", g.x()},
          {"top", g.y() + title_bar_height},
          {"right", g.x() + g.width()},
          {"bottom", g.y() + title_bar_height + g.height()},
          {"width", g.width()},
          {"height", g.height()}};
}

std::string Model() { return Text(QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture()); }

// One running interface that Qt classes as Wi-Fi is enough. An adapter that is present but not
// running does not count.
bool WifiRunning() {
  for (const QNetworkInterface& device : QNetworkInterface::allInterfaces()) {
    if (device.type() == QNetworkInterface::Wifi && device.flags().testFlag(QNetworkInterface::IsRunning)) {
      return true;
    }
  }
  return false;
}

}  // namespace

QStringList SystemInfoModule::GetApis() const {
  return {QStringLiteral("getSystemInfoSync"),  QStringLiteral("getSystemInfo"),
          QStringLiteral("getSuperviseInfo"),   QStringLiteral("getWindowInfo"),
          QStringLiteral("getAccountInfoSync"), QStringLiteral("getDeviceInfo"),
          QStringLiteral("getSystemSetting"),   QStringLiteral("setEnableDebug")};
}

void SystemInfoModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const QString& name = request.C;
  if (name == QLatin1String("getSystemInfo")) return Answer(request, util::ApiResult::Success(SystemInfo(CurrentWindow())));
  if (name == QLatin1String("getSuperviseInfo")) return Answer(request, util::ApiResult::Success(SuperviseInfo()));
  // Answers with a default result and stores nothing; SystemInfo reports "enableDebug" as true
  // regardless.
  if (name == QLatin1String("setEnableDebug")) return Answer(request, util::ApiResult());
  // The rest answer on the synchronous road only.
  if (sync_result == nullptr) return;
  // Each branch replaces the whole slot with the bare object. The null check above is what allows
  // the dereference, and a name that matches nothing leaves the slot as it was.
  if (name == QLatin1String("getSystemInfoSync")) {
    *sync_result = SystemInfo(CurrentWindow());
  } else if (name == QLatin1String("getWindowInfo")) {
    *sync_result = WindowInfo(CurrentWindow());
  } else if (name == QLatin1String("getAccountInfoSync")) {
    *sync_result = AccountInfo();
  } else if (name == QLatin1String("getDeviceInfo")) {
    *sync_result = DeviceInfo();
  } else if (name == QLatin1String("getSystemSetting")) {
    *sync_result = SystemSetting(CurrentWindow());
  }
}

// Without a registered source the builders get default metrics, so they need no null check for the
// source.
WindowMetrics SystemInfoModule::CurrentWindow() {
  const WindowMetricsSource* source = ApiSeams::Get().window;
  return source != nullptr ? source->Metrics() : WindowMetrics();
}

int SystemInfoModule::TitleBarHeight() {
  const int height = VelTorService::GetInstance().GetConfig().title_bar_.GetTitleBarHeight();
  // Heights of 0 or less count as unset and become 44, while 30 stays 30.
  return height < 1 ? kDefaultTitleBarHeight : height;
}

nlohmann::json SystemInfoModule::SystemInfo(const WindowMetrics& window) {
  const QScreen* primary = QGuiApplication::primaryScreen();
  // A null QRect has top 0 and bottom -1, so the "bottom - top + 1" below gives 0 without a
  // screen. For a screen 1920 wide, right is 1919 and the width comes out as 1920. This is the
  // primary screen, even when the window stands on another one.
  const QRect screen = primary != nullptr ? primary->geometry() : QRect();
  const std::string product = Text(QSysInfo::productType());
  return {
      {"bundleId", ""},
      {"deviceId", Device("uuid")},
      {"pixelRatio", PixelRatio(window)},
      {"language", Text(QCoreApplication::translate("SystemInfoModule", "language", "global"))},
      {"appVersion", AppValue("version")},
      {"fontSizeSetting", "16px"},
      {"inVelChat", true},
      {"windowHeight", window.geometry.height()},
      {"windowWidth", window.geometry.width()},
      {"safeArea", SafeArea(window, TitleBarHeight())},
      {"brand", product},
      {"platform", product},
      {"system", Text(QSysInfo::prettyProductName())},
      {"model", Model()},
      {"SDKVersion", FrameworkVersion()},
      {"runtimeSDKVersion", kRuntimeVersion},
      {"version", kRuntimeVersion},
      {"screenHeight", screen.bottom() - screen.top() + 1},
      {"screenWidth", screen.right() - screen.left() + 1},
      {"tabBarHeight", window.tabBarHeight},
      {"statusBarHeight", 0},
      {"navBarHeight", window.titleBarHidden ? 0 : window.titleBarHeight},
      {"deviceOrientation", Orientation(window)},
      {"enableDebug", true},
      {"frameworkVersion", FrameworkVersion()},
  };
}

// Measures the screen the window is on, unlike SystemInfo, so the two can report different sizes
// on a machine with several screens.
nlohmann::json SystemInfoModule::WindowInfo(const WindowMetrics& window) {
  const QScreen* screen = ScreenOf(window);
  // A default QSize is -1 by -1, and those values are reported when no screen is found.
  const QSize size = screen != nullptr ? screen->size() : QSize();
  // Read once, so "statusBarHeight" and "safeArea" are based on the same height.
  const int title_bar_height = TitleBarHeight();
  return {{"pixelRatio", PixelRatio(window)},
          {"screenWidth", size.width()},
          {"screenHeight", size.height()},
          {"windowWidth", window.geometry.width()},
          {"windowHeight", window.geometry.height()},
          {"statusBarHeight", title_bar_height},
          {"safeArea", SafeArea(window, title_bar_height)},
          {"screenTop", window.geometry.y()}};
}

// Brand and platform are the same product type text, as in SystemInfo; a script that compares the
// two results finds them equal.
nlohmann::json SystemInfoModule::DeviceInfo() {
  const std::string product = Text(QSysInfo::productType());
  return {{"benchmarkLevel", 1},
          {"brand", product},
          {"platform", product},
          {"system", Text(QSysInfo::prettyProductName())},
          {"model", Model()}};
}

nlohmann::json SystemInfoModule::AccountInfo() {
  const domain::Applet& applet = VelTorService::GetInstance().applet_;
  // This object sits under a "data" key, which the other builders do not use; a script reads the
  // id as data.miniProgram.appId.
  return {{"data",
           {{"miniProgram", {{"appId", Text(applet.appId)}, {"version", Text(applet.version)}, {"envVersion", "release"}}},
            {"plugin", nlohmann::json::object()}}}};
}

// Wi-Fi and orientation are looked up at the time of the call; Bluetooth and location are
// constants and do not reflect the machine.
nlohmann::json SystemInfoModule::SystemSetting(const WindowMetrics& window) {
  return {{"wifiEnabled", WifiRunning()},
          {"bluetoothEnabled", true},
          {"locationEnabled", true},
          {"deviceOrientation", Orientation(window)}};
}

nlohmann::json SystemInfoModule::SuperviseInfo() {
  nlohmann::json info = nlohmann::json::object();
  // These nine keys are present as empty texts, so a script finds each of them. None is
  // overwritten by the assignments that follow, which add six further keys.
  for (const char* key : {"actualMobile", "bundleId", "iccid", "idfv", "imei", "imsi", "publicIp", "publicPort",
                          "registerMobile"}) {
    info[key] = "";
  }
  info["appName"] = AppValue("name");
  info["appVersion"] = AppValue("version");
  info["innerIp"] = Device("local_ip");
  info["macAddress"] = Device("mac");
  info["systemVersion"] = Text(QSysInfo::prettyProductName());
  // The same "uuid" value that SystemInfo reports as "deviceId", so the two identify the device
  // alike.
  info["udid"] = Device("uuid");
  return info;
}

}  // namespace com::quandrel::veltor::service
