#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::wrapper {

inline constexpr char kSdkVersion[] = "1.7.3";

// Applet ids name folders in the runtime, so every start refuses ids that are not one safe
// path component (utils::IsSafePathComponent, the rule the runtime applies too); the empty
// id of a pre-start or a QR-code start passes.
bool IsSafeAppId(const std::string& appid);

// Identify values (the name of a start's parameter file): see each form's caller.
std::string DigestPrefix(const std::string& text);  // first 32 hex digits of SHA-256
std::string AppletIdentify(const std::string& appid);
std::string QrCodeIdentify(const std::string& qrcode, int sequence);
std::string PendingIdentify(int sequence);
std::string HelperIdentify(int sequence);
// Letters, digits and "_" only: what the forms above produce.
bool IsPlainIdentify(const std::string& identify);

// The per-start parameters of one runtime: the table keys picked from the host's parameters
// and the store configuration, the registered API names and the proxy methods.
nlohmann::json group_params(const nlohmann::json& configuration, const std::string& appid,
                            const nlohmann::json* parameters);

// The folder of the store's parameter files: "config" under "process.veltor.path" when the
// store sets it (the runtime reads its file there then), else under the data folder.
std::string ParameterFolder(const nlohmann::json& configuration);

// Builds the start JSON and writes the sealed parameter file (mode 0600, atomically, its
// folder made with every parent) named after `identify` in the data folder's "config"
// (ParameterFiles). The store's "secret" and "sdk_key" go into that file as well, except for
// a pre-started runtime ("pending_" identify); the command line never carries them. Nothing
// when the file cannot be written: such a start must not go on. `file_token` names the file.
std::optional<nlohmann::json> MakeUpParam(const nlohmann::json& configuration, const std::string& appid,
                                          const std::string& identify, const nlohmann::json* parameters, void* hwnd,
                                          std::uint64_t* file_token = nullptr);

// The start JSON as it may appear on a command line: without "secret" and "sdk_key".
nlohmann::json CommandLineStartJson(const nlohmann::json& start);

void UpdateWorkerCount(const std::string& appid, const nlohmann::json* parameters,
                       const nlohmann::json& configuration);

// Writes `content` to `path` through a private temporary file and a rename.
bool WritePrivateFileAtomically(const std::string& path, const std::string& content);

}  // namespace com::quandrel::veltor::wrapper
