/*
 * Turns a store configuration and the host's parameters into what a new runtime is started with: a
 * start JSON and a sealed parameter file. A caller first forms an identify, which names the file
 * and tells a pre-start from an applet start, and passes it to MakeUpParam. That function gathers
 * the grouped parameters, seals them and has them written, and returns the start JSON only when
 * the file exists. The private file writer at the end is independent of that path.
 */
#include "start_params.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "client_manager.h"
#include "ipc_frame.h"
#include "json_read.h"
#include "local_server.h"
#include "parameter_files.h"
#include "platform_paths.h"
#include "safe_path_component.h"
#include "sealed_text.h"
#include "start_param_table.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::wrapper {
namespace {

using platform::ClientManager;
using platform::JsonText;
using platform::StartsWith;

// A single write may take only part of the content, so the loop goes on from `done`; with 10 bytes
// and a first write of 4, the next one starts at offset 4. An interrupted call is retried, while
// another error or a result of 0 gives up. Empty content succeeds without a write.
bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t result = ::write(fd, content.data() + done, content.size() - done);
    if (result > 0) {
      done += static_cast<std::size_t>(result);
    } else if (!(result < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ParameterFolder(const nlohmann::json& configuration) {
  const std::string custom = JsonText(configuration, "process.veltor.path");
  return (custom.empty() ? platform::GetVeltorDataDir() : custom) + "/config";
}

bool IsSafeAppId(const std::string& appid) { return appid.empty() || utils::IsSafePathComponent(appid); }

// The same text gives the same prefix, so an applet keeps one identify over all its starts; the QR
// code and helper forms add a sequence number to stay distinct.
std::string DigestPrefix(const std::string& text) { return platform::Sha256Hex(text).substr(0, 32); }

std::string AppletIdentify(const std::string& appid) { return DigestPrefix(appid); }

std::string QrCodeIdentify(const std::string& qrcode, int sequence) {
  return DigestPrefix(qrcode) + "_" + std::to_string(sequence);
}

// The "pending_" prefix is also a marker: MakeUpParam and RestartRuntime test for it, so it must
// change in all of them together.
std::string PendingIdentify(int sequence) { return "pending_" + std::to_string(sequence); }

std::string HelperIdentify(int sequence) { return DigestPrefix("helper_process_") + "_" + std::to_string(sequence); }

// Plain ASCII ranges keep the result independent of the locale. An empty identify is refused.
bool IsPlainIdentify(const std::string& identify) {
  return !identify.empty() && std::all_of(identify.begin(), identify.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

nlohmann::json group_params(const nlohmann::json& configuration, const std::string& appid,
                            const nlohmann::json* parameters) {
  SettingTable table;
  InitVelTorParams(table);
  nlohmann::json grouped = PickTableSettings(table, configuration, parameters);
  ClientManager* manager = ClientManager::Instance();
  // Without a manager the table settings are returned alone, with no "apis", "web_apis" or
  // proxies.
  if (manager == nullptr) return grouped;
  auto [apis, web_apis] = manager->GetCustomApis();
  grouped["apis"] = std::move(apis);
  grouped["web_apis"] = std::move(web_apis);
  manager->InjectProxies(appid, grouped);
  return grouped;
}

std::optional<nlohmann::json> MakeUpParam(const nlohmann::json& configuration, const std::string& appid,
                                          const std::string& identify, const nlohmann::json* parameters, void* hwnd,
                                          std::uint64_t* file_token) {
  nlohmann::json start{
      {"appstore", JsonText(configuration, "appstore")},
      {"sdk_key", JsonText(configuration, "appkey")},
      {"secret", JsonText(configuration, "secret")},
      {"domain", JsonText(configuration, "domain")},
      {"enable_sandbox", JsonText(configuration, "enable_sandbox", "1")},
      {"current_user_id", JsonText(configuration, "current_user_id")},
      {"webview.user_agent", JsonText(configuration, "webview.user_agent")},
      {"app_id", StartsWith(identify, "pending_") ? identify : appid},
      {"identify", identify},
      {"sock", platform::CurrentSocketPath()},
  };
  // Copied only when the store has them, so an absent key stays absent in the start JSON instead
  // of becoming an empty text.
  for (const char* key : {"process.veltor.path", "helper_process"}) {
    if (configuration.is_object() && configuration.contains(key)) start[key] = JsonText(configuration, key);
  }
  if (hwnd != nullptr) start["hwnd"] = fmt::format("{}", fmt::ptr(hwnd));
  nlohmann::json grouped = group_params(configuration, appid, parameters);
  // A pre-started runtime has no applet yet: it gets the secrets in "launch_applet", over
  // the link, together with the applet.
  if (!StartsWith(identify, "pending_")) {
    grouped["sdk_key"] = start["sdk_key"];
    grouped["secret"] = start["secret"];
  }
  const std::optional<std::string> sealed = platform::SealText(platform::DumpCompact(grouped));
  // Token 0 stands for both failures, sealing and writing, so the one check below covers them.
  const std::uint64_t token =
      sealed ? ParameterFiles::Instance().Write(ParameterFolder(configuration), identify, *sealed) : 0;
  if (token == 0) return std::nullopt;
  if (file_token != nullptr) *file_token = token;
  return start;
}

// Works on a copy, since the caller's start JSON keeps its secrets. `start` must be an object,
// because erasing a key from another JSON type throws; a key that is missing is no error.
nlohmann::json CommandLineStartJson(const nlohmann::json& start) {
  nlohmann::json shown = start;
  shown.erase("secret");
  shown.erase("sdk_key");
  return shown;
}

void UpdateWorkerCount(const std::string& appid, const nlohmann::json* parameters,
                       const nlohmann::json& configuration) {
  if (ClientManager* manager = ClientManager::Instance()) {
    manager->SetWorkerCount(appid, ClientManager::GetWorkerCountFromCfg(parameters, configuration));
  }
}

bool WritePrivateFileAtomically(const std::string& path, const std::string& content) {
  // The temporary file lies beside the target, so the rename stays within one file system and
  // replaces the target in one step: a reader finds the old content or the new, not a part.
  std::string pattern = path + ".XXXXXX";
  // mkostemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;
  // Synced before the rename, so that a crash cannot leave the final name on content that never
  // reached the disk.
  const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(name.data(), path.c_str()) != 0) {
    ::unlink(name.data());
    return false;
  }
  return true;
}

}  // namespace com::quandrel::veltor::wrapper
