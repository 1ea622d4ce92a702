// Sealed texts and the runtime's start: every opener on the raw input (the content codec both
// programs use, the general-key and AES openers of the runtime), sealing and opening back,
// then a start as the runtime makes it. The input is lines, each sealed by the target unless
// it begins with "#" (then taken as it is): the start text (the program's argument), the
// start-parameter file, and the data of a "launch_applet" message for a pre-started runtime.
// The start is read with the parameter file in place, and every setting accessor is read.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/safe_path.h"
#include "app/sealed_text.h"
#include "app/veltor_boot_config.h"
#include "domain/json_util.h"
#include "sealed_text.h"
#include "veltor_sdkcore_common.h"
#include "veltor_sdkcore_runtime.h"

namespace {

using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::util::SafePath;
using com::quandrel::veltor::util::SealedText;
using nlohmann::json;
namespace platform = com::quandrel::veltor::platform;

QTemporaryDir* g_root = nullptr;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// What an input line stands for: sealed by the content codec, or as it is.
std::string Sealed(std::string_view line) {
  if (!line.empty() && line.front() == '#') return std::string(line.substr(1));
  return platform::SealText(line).value_or(std::string());
}

void OpenRaw(std::string_view input) {
  const std::optional<std::string> opened = platform::OpenSealedText(input);
  const QByteArray bytes(input.data(), static_cast<int>(input.size()));
  const QByteArray content = SealedText::OpenContent(bytes);
  // Both programs open the same content codec alike, up to the first zero byte.
  if (opened) Check(UpToZero(*opened) == UpToZero(content.toStdString()), "both content openers agree");
  SealedText::OpenGeneral(bytes);
  std::vector<char> out(input.size() + 100);
  auto length = static_cast<uint32_t>(out.size());
  vt_sdkcore_decode_aes_content(input.data(), static_cast<uint32_t>(input.size()), out.data(), &length);
  length = static_cast<uint32_t>(out.size());
  vt_sdkcore_decode(input.data(), static_cast<uint32_t>(input.size()), out.data(), &length);

  // Sealed and opened again, a text comes back up to its first zero byte.
  if (const std::optional<std::string> sealed = platform::SealText(input)) {
    const std::optional<std::string> back = platform::OpenSealedText(*sealed);
    Check(back.has_value() && *back == UpToZero(input), "a sealed text opens to itself");
  }
}

void WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

#define VELTOR_FUZZ_READ_SETTING(name, key) static_cast<void>(owner.name());
#define VELTOR_FUZZ_READ_ALL(LIST) LIST(VELTOR_FUZZ_READ_SETTING, VELTOR_FUZZ_READ_SETTING, VELTOR_FUZZ_READ_SETTING)

void ReadEverySetting(const VelTorBootConfig& config) {
  {
    const VelTorBootConfig& owner = config;
    VELTOR_FUZZ_READ_ALL(VELTOR_RECORD_SETTINGS)
  }
  {
    const auto& owner = config.title_bar_;
    VELTOR_FUZZ_READ_ALL(VELTOR_TITLE_BAR_SETTINGS)
  }
  {
    const auto& owner = config.more_menu_;
    VELTOR_FUZZ_READ_ALL(VELTOR_MORE_MENU_SETTINGS)
  }
  {
    const auto& owner = config.capsule_;
    VELTOR_FUZZ_READ_ALL(VELTOR_CAPSULE_SETTINGS)
  }
  config.GetRemoteDebug();
  for (const QString& key : config.app_.keys()) config.GetAppValue(key);
}

void Start(const std::vector<std::string_view>& lines) {
  const QString root = g_root->path();
  QDir(root + QStringLiteral("/config")).removeRecursively();
  QDir().mkpath(root + QStringLiteral("/config"));

  json start = VelTorBootConfig::DecodeStartText(Sealed(lines[0]));
  // The start stays inside the scratch root, whatever data root the text names.
  if (start.is_object()) start["process.veltor.path"] = root.toStdString();
  const std::string app_id = com::quandrel::veltor::util::JsonUtil::GetStdString(start, "app_id");
  std::string identify = com::quandrel::veltor::util::JsonUtil::GetStdString(start, "identify");
  if (identify.empty()) identify = VelTorBootConfig::IdentifyOf(QString::fromStdString(app_id)).toStdString();
  if (lines.size() > 1) {
    // The sealed file under the identify, the plain one under the app id, where they name a file.
    if (SafePath::IsSafeComponent(QString::fromStdString(identify))) {
      WriteFile(root + QStringLiteral("/config/") + QString::fromStdString(identify), Sealed(lines[1]));
    }
    if (SafePath::IsSafeComponent(QString::fromStdString(app_id))) {
      WriteFile(root + QStringLiteral("/config/") + QString::fromStdString(app_id), std::string(lines[1]));
    }
  }
  VelTorBootConfig config;
  from_json(start, config);
  ReadEverySetting(config);
  if (lines.size() > 2) {
    const std::optional<std::string> launch = platform::OpenSealedText(Sealed(lines[2]));
    if (launch && config.PendingLaunch(com::quandrel::veltor::util::JsonUtil::Parse(*launch))) ReadEverySetting(config);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
  g_root = new QTemporaryDir(QStringLiteral("/dev/shm/veltor_fuzz_start_XXXXXX"));
  if (!g_root->isValid()) g_root = new QTemporaryDir;
  std::atexit([] { delete g_root; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  OpenRaw(input);
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at <= input.size() && lines.size() < 3) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    lines.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  Start(lines);
  return 0;
}
