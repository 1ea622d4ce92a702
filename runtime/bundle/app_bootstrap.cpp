#include "bundle/app_bootstrap.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

#include "app/instance_guard.h"
#include "app/logging.h"
#include "app/veltor_boot_config.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "engine/veltor_app.h"

namespace com::quandrel::veltor::service {
namespace {

using Json = nlohmann::json;
using util::Logging;
using webview::VelTorApp;

// The bundle's "Contents/" folder, with its trailing "/": two levels above the program
// file ("Contents/MacOS/VelTor"). Read from the kernel rather than argv[0], which may be
// relative or a bare name.
QString ContentsFolder() {
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QDir::cleanPath(QFileInfo(program).path() + QStringLiteral("/..")) + QLatin1Char('/');
}

}  // namespace

AppBootstrap& AppBootstrap::Instance() {
  static AppBootstrap bootstrap;
  return bootstrap;
}

// The guard is made first so that it outlives this object: statics end in the reverse order
// of their construction, and the destructor below still releases the guard's lock.
AppBootstrap::AppBootstrap() { InstanceGuard::Instance(); }

bool AppBootstrap::IsEmptyParams(const Json& params) {
  return params.is_null() || ((params.is_object() || params.is_array()) && params.empty());
}

AppBootstrap::~AppBootstrap() {
  InstanceGuard::Instance().Release();
  Logging::ReleaseLogger();
}

BootResult AppBootstrap::Boot(int argc, char** argv, VelTorBootConfig& config) {
  // The engine is linked in: there is no framework to load.
  const VelTorApp::ProcessType type = VelTorApp::GetProcessType(argc, argv);
  if (type != VelTorApp::kBrowserProcess) {
    // The engine runs its subprocesses through the helper program; a runtime started as
    // one has nothing to do and ends at once, without exit handlers.
    VT_LOG(Debug) << (type == VelTorApp::kRendererProcess ? "RendererProcess" : "otherProcess");
    std::_Exit(0);
  }

  Json params;
  if (argc > 1 && argv[1] != nullptr && argv[1][0] != '\0') {
    params = VelTorBootConfig::DecodeStartText(argv[1]);
    from_json(params, config);
  }
  Logging::SetLogDir(Logging::LogDirFor(VelTorBootConfig::DefaultDataRoot()));
  if (IsEmptyParams(params)) return {false, params};
  return BootBrowser(argc, argv, config, params);
}

BootResult AppBootstrap::BootBrowser(int argc, char** argv, VelTorBootConfig& config, const Json& params) {
  using util::JsonUtil::GetStdString;
  const std::string app_id = GetStdString(params, "app_id");
  const std::string domain = GetStdString(params, "domain");
  const std::string sdk_version = GetStdString(params, "sdk_version");
  const std::string veltor_path = GetStdString(params, "process.veltor.path");
  const std::string user_agent = GetStdString(params, "webview.user_agent");
  const std::string helper_process = GetStdString(params, "helper_process");

  if (!veltor_path.empty()) Logging::SetLogDir(Logging::LogDirFor(QString::fromStdString(veltor_path)));
  Logging::Init(config.GetRemoteDebug());
  // The secrets come with the start-parameter file, so the configuration holds them all.
  config.RegisterMaskWords();
  VT_LOG(Info) << "params_plain: " << util::JsonUtil::Dump(Logging::MaskedSecrets(params));

  if (sdk_version != kSdkVersion) {
    VT_LOG(Info) << "version not match, exit! VelTor wrapper: " << sdk_version.c_str() << " VelTor: " << kSdkVersion;
    return {false, params};
  }
  if (!user_agent.empty()) {
    VT_LOG(Info) << "custom user agent: " << user_agent.c_str();
  }
  if (!app_id.empty() && !InstanceGuard::Instance().TryLock(QString::fromStdString(app_id), QString::fromStdString(domain))) {
    VT_LOG(Info) << "get lock fail exit";
    return {false, params};
  }
  // Always under the default data root, also when the log folder moved elsewhere.
  engine_settings_.cache_path = VelTorBootConfig::DefaultDataRoot() + QStringLiteral("/cache/libcef_cache");
  // A helper-mode runtime only serves the link to the host: no engine, no log pruning.
  if (helper_process == "1") return {true, params};

  FillEngineSettings(config, user_agent);
  Logging::CleanOldLogDirs(Logging::LogDir());
  PrepareEngine(argc, argv);
  return {true, params};
}

void AppBootstrap::FillEngineSettings(VelTorBootConfig& config, const std::string& user_agent) {
  engine_settings_.user_agent_product = QString::fromStdString(user_agent);
  // A pre-started runtime learns its applet, and moves to the applet's profile, later.
  if (!config.pending_) {
    engine_settings_.applet_folder = webview::EngineProfile::AppletFolder(config.domain_md5_, config.identify_);
  }
  // Only the root beside the cache tells whose a profile of the earlier layout was.
  if (QFileInfo(config.data_root_) == QFileInfo(VelTorBootConfig::DefaultDataRoot())) {
    engine_settings_.data_root = config.data_root_;
  }
  const QString debug_port = config.GetRemoteDebug().isEmpty() ? QString() : config.GetRemoteDebugPort();
  if (!debug_port.isEmpty()) {
    engine_settings_.remote_debugging_port = debug_port.toInt();
    VT_LOG(Info) << "cef remote_debugging_port: " << engine_settings_.remote_debugging_port << " [" << debug_port
                 << "]";
  }
  engine_settings_.browser_subprocess_path =
      ContentsFolder() + QStringLiteral("Frameworks/VelTor Helper.app/Contents/MacOS/VelTor Helper");
  engine_settings_.log_file = QDir::cleanPath(Logging::LogDir() + QStringLiteral("/cef.log"));
  VT_LOG(Debug) << "BrowserProcess";
}

void AppBootstrap::PrepareEngine(int argc, char** argv) {
  const webview::EngineBootstrap::Outcome outcome = webview::EngineBootstrap::Prepare(engine_settings_, argc, argv);
  if (!outcome.helper_found) {
    VT_LOG(Warning) << "engine helper missing, the engine's own subprocess runs instead:"
                    << engine_settings_.browser_subprocess_path;
  }
  if (!outcome.log_redirected) VT_LOG(Warning) << "cannot open the engine log" << engine_settings_.log_file;
  if (outcome.sandbox_disabled) VT_LOG(Warning) << "running as root: the engine runs without its sandbox";
  engine_prepared_ = true;
}

void AppBootstrap::StartEngine() {
  if (engine_prepared_) webview::EngineProfile::Create(engine_settings_);
}

void AppBootstrap::StopEngine() { webview::EngineProfile::Destroy(); }

}  // namespace com::quandrel::veltor::service
