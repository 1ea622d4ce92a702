// The start road's pieces that other parts of the library use beside the exports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::wrapper {

// Makes sure the socket server runs, starting it (again) when it does not: 0, -109 before any
// set-up made the packer factory, or -107 when the server cannot run (then nothing may be
// spawned: no runtime could reach the library).
int EnsureServer();

// The store configuration as a start reads it: 0, or -103 when it is missing, not JSON or
// empty.
int ReadStoreConfiguration(const std::string& appstore, nlohmann::json& configuration);

// Spawns a prepared start with no lock held (0, or -107). The runtime's parameter file goes
// when the runtime ends without having read it, and at once when there is no runtime to read
// it. A runtime that ends without ever announcing its applet closes the applet for the host
// all the same (its start returned 0). `watch_token`: the start's entry in the RuntimeWatch
// (0: made here); `after_exit` runs once the runtime has ended (before it is reaped), told
// whether it had announced itself.
int SpawnRuntime(nlohmann::json start, const std::string& bundle_path, std::uint64_t parameter_file,
                 std::uint64_t watch_token = 0, std::function<void(bool announced)> after_exit = nullptr);

// Spawns a runtime again from the start text a running one handed back (the "restart"
// message). `parameter_text` (with its folder), the parameter file the earlier runtime read,
// is written again for the new one when given. 0 when the runtime was spawned; -102 for a
// text without "appstore", -101 or -113 for an unsafe applet id or identify, -107 when no
// runtime could be spawned, or a start's configuration code.
int RestartRuntime(const std::string& appid, const std::string& path, const std::string& param, bool is_qrcode,
                   const std::string& parameter_folder, const std::string& parameter_text);

}  // namespace com::quandrel::veltor::wrapper
