#pragma once

#include <string>
#include <utility>

#include <spdlog/logger.h>

namespace com::quandrel::veltor::logger {

inline constexpr char kWrapperLoggerName[] = "wrapper";

// Creates the day's log folder under `folder`, the file sink and the logger `name`, with the
// level taken from VELTOR_DEBUG. When the file cannot be opened the library still runs and
// logs nowhere.
void InitLogger(const std::string& name, const std::string& folder);

// The level of the logger "wrapper" by its spdlog name; an unknown name turns logging off.
void SetLogLevel(const std::string& level);

// From now on the word (and its JSON-escaped form) shows as "****" in the log file.
void AddLoggerSensitiveWord(const std::string& word);

// Kept for the load and unload hooks; it has no effect.
void SetClosed(bool closed);

// Unload: flushes the file and makes every later log call a no-op. The logger itself is
// never destroyed, because detached threads may still log while the process exits.
void FlushAndStop();

// The logger "wrapper", or null before InitLogger and after FlushAndStop.
spdlog::logger* Wrapper();

template <typename... Args>
void Trace(fmt::format_string<Args...> format, Args&&... args) {
  if (spdlog::logger* log = Wrapper()) log->trace(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Debug(fmt::format_string<Args...> format, Args&&... args) {
  if (spdlog::logger* log = Wrapper()) log->debug(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
  if (spdlog::logger* log = Wrapper()) log->info(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Warn(fmt::format_string<Args...> format, Args&&... args) {
  if (spdlog::logger* log = Wrapper()) log->warn(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
  if (spdlog::logger* log = Wrapper()) log->error(format, std::forward<Args>(args)...);
}

}  // namespace com::quandrel::veltor::logger
