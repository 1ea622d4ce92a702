#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::wrapper {

// The runtime program inside a bundle.
inline constexpr char kRuntimeInBundle[] = "/Contents/MacOS/VelTor";

// The variables a runtime may inherit from the host: display, session, locale and Qt
// settings. Everything else, VELTOR_DEBUG included, stays with the host.
std::vector<std::string> AllowedEnvironment(char** environment);

// The runtime's arguments: program path, the sealed start text, and the two sandbox
// switches unless "enable_sandbox" is exactly "1" (a missing key counts as "1").
std::vector<std::string> RuntimeArguments(const std::string& program, const std::string& sealed_start,
                                          const nlohmann::json& start);

// Spawns the bundle's runtime with the start JSON (secrets left out of the command line),
// the allowed environment and no descriptors beyond 0-2, puts it under the RuntimeWatch
// (a runtime that does not announce itself in time is ended) and reaps it on a watcher
// thread, which first calls `on_exit` (when given) with whether the runtime had announced
// itself. `watch_token`: the runtime's entry in the watch, when the start made it already
// (it is given back when the spawn fails); 0 makes one for the start's identify.
bool StartAppletHelper(const nlohmann::json& start, const std::string& bundle_path,
                       std::function<void(bool announced)> on_exit = nullptr, std::uint64_t watch_token = 0);

}  // namespace com::quandrel::veltor::wrapper
