// The start road's pieces that other parts of the library use beside the exports.
#pragma once

#include <string>

namespace com::quandrel::veltor::wrapper {

// Makes sure the socket server runs, starting it (again) when it does not: 0, -109 before any
// set-up made the packer factory, or -107 when the server cannot run (then nothing may be
// spawned: no runtime could reach the library).
int EnsureServer();

// Spawns a runtime again from the start text a running one handed back (the "restart"
// message). `parameter_text` (with its folder), the parameter file the earlier runtime read,
// is written again for the new one when given. 0 when the runtime was spawned; -102 for a
// text without "appstore", -101 or -113 for an unsafe applet id or identify, -107 when no
// runtime could be spawned, or a start's configuration code.
int RestartRuntime(const std::string& appid, const std::string& path, const std::string& param, bool is_qrcode,
                   const std::string& parameter_folder, const std::string& parameter_text);

}  // namespace com::quandrel::veltor::wrapper
