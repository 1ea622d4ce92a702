// Entry of the runtime program "VelTor": one process hosts one applet, or waits,
// pre-started, for one. The host's SDK library starts it with the sealed start
// parameters as its first argument.
#include <QApplication>
#include <QFont>
#include <QTextCodec>

#include <memory>
#include <spdlog/spdlog.h>

#include "app/linux_app_shell.h"
#include "app/logging.h"
#include "app/process_start_time.h"
#include "app/translate_service.h"
#include "app/veltor_boot_config.h"
#include "app/veltor_service.h"
#include "bundle/app_bootstrap.h"
#include "bundle/runtime_hooks.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/database_manager.h"

namespace {

using com::quandrel::veltor::service::AppBootstrap;
using com::quandrel::veltor::service::BootResult;
using com::quandrel::veltor::service::LinuxAppShell;
using com::quandrel::veltor::service::RuntimeHooks;
using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::service::VelTorService;
namespace JsonUtil = com::quandrel::veltor::util::JsonUtil;

// After a successful boot: the application, the runtime context and the event loop,
// until the applet closes.
void RunApplication(int argc, char** argv, const VelTorBootConfig& config, const BootResult& boot) {
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  const std::string params = JsonUtil::DumpStd(boot.params);
  if (AppBootstrap::IsEmptyParams(boot.params) || params == "null") {
    VT_LOG(Error) << "Invalid boot config params: " << params.c_str();
    return;
  }
  // The database's key is derived while the engine starts.
  com::quandrel::veltor::service::DatabaseManager::Prepare(config);
  QApplication app(argc, argv);
  QFont font;
  font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  QApplication::setFont(font);

  AppBootstrap& bootstrap = AppBootstrap::Instance();
  bootstrap.StartEngine();
  LinuxAppShell shell;
  shell.Install();

  // The boot started no engine for a helper-mode start; the manager then serves the link only.
  RuntimeHooks hooks(JsonUtil::GetStdString(boot.params, "helper_process") == "1");
  hooks.Install();
  VelTorService& service = VelTorService::GetInstance();
  service.Init(config);
  service.Start();
  app.exec();

  hooks.StopAppManager();
  bootstrap.StopEngine();
  // Qt's own threads may still ask for texts until the application object is gone.
  com::quandrel::veltor::util::TranslateService::ReleaseInstalled();
  spdlog::shutdown();
}

}  // namespace

int main(int argc, char* argv[]) {
  com::quandrel::veltor::service::ProcessStartTime::Record();
  com::quandrel::veltor::util::Logging::InstallEarlyHandler();
  LinuxAppShell::CatchQuitSignals();
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  // Whole scale factors, as the desktop's own scale gives them: a screen whose dots per inch
  // are not a multiple of 96 (a virtual screen has 100) would otherwise scale every window by
  // an odd factor (1.04: a 414 x 736 window covers 431 x 766 dots).
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);

  auto config = std::make_unique<VelTorBootConfig>();
  const BootResult boot = AppBootstrap::Instance().Boot(argc, argv, *config);
  if (boot.ok) RunApplication(argc, argv, *config, boot);
  return 0;
}
