/*
 * Sets up one file logger for the process and publishes it as a raw pointer that the logging
 * helpers read without a lock. The state behind that pointer owns the logger and is never
 * destroyed, so a thread that has fetched the pointer can finish its message even after
 * FlushAndStop has cleared it. The mutex covers only setup and access to the file sink.
 */
#include "wrapper_log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "create_directories.h"
#include "custom_file_sink.h"
#include "no_destructor.h"

namespace com::quandrel::veltor::logger {
namespace {

struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<custom_file_sink_mt> file_sink;
};

LogState& TheLogState() {
  static utils::NoDestructor<LogState> state;
  return *state;
}

std::atomic<spdlog::logger*> g_active{nullptr};

// Local date for the folder name; its ten characters and the terminator fit the buffer.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16] = {};
  std::strftime(text, sizeof(text), "%Y_%m_%d", &local);
  return text;
}

spdlog::level::level_enum LevelFromEnvironment() {
  const char* value = std::getenv("VELTOR_DEBUG");
  std::string text = value != nullptr ? value : "";
  // Taken as unsigned char because toupper is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  if (text.empty()) return spdlog::level::info;
  // Case does not matter, so "trace" gives trace; any other text that is not empty, even "0" or
  // "off", gives debug.
  return text == "TRACE" ? spdlog::level::trace : spdlog::level::debug;
}

}  // namespace

void InitLogger(const std::string& name, const std::string& folder) {
  LogState& state = TheLogState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Only the first call has an effect. The logger stays set after FlushAndStop, so a later call
  // does not turn logging on again.
  if (state.logger) return;
  const std::string log_folder = folder + "/logs_" + Today();
  CreateDirectories(log_folder);
  try {
    state.file_sink = std::make_shared<custom_file_sink_mt>(log_folder + "/" + name + ".log");
    state.logger = std::make_shared<spdlog::logger>(name, state.file_sink);
  } catch (const spdlog::spdlog_ex&) {
    // `file_sink` stays null when opening the file failed, which is how AddLoggerSensitiveWord
    // knows there is nothing to filter.
    state.logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
  }
  state.logger->set_level(LevelFromEnvironment());
  state.logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%L] <%P:%t> - %v \n", spdlog::pattern_time_type::local);
  // Messages from debug upwards reach the file at once; trace messages may wait for a later flush.
  state.logger->flush_on(spdlog::level::debug);
  try {
    spdlog::register_logger(state.logger);
  } catch (const spdlog::spdlog_ex&) {
    // A logger of that name already exists in this process; ours still works by pointer.
  }
  // Published last, so other threads only see a logger whose level and pattern are set.
  g_active.store(state.logger.get());
}

void SetLogLevel(const std::string& level) {
  // Has no effect before InitLogger, which then sets the level from the environment.
  if (spdlog::logger* log = Wrapper()) log->set_level(spdlog::level::from_str(level));
}

void AddLoggerSensitiveWord(const std::string& word) {
  LogState& state = TheLogState();
  std::shared_ptr<custom_file_sink_mt> sink;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // The sink is copied so that the word is added without holding the state's mutex. Before
    // InitLogger there is no sink and the word is not kept.
    sink = state.file_sink;
  }
  if (sink) sink->AddSensitiveWord(word);
}

void SetClosed(bool) {}

void FlushAndStop() {
  // The exchange lets just one caller get the pointer, so a second call does nothing.
  spdlog::logger* log = g_active.exchange(nullptr);
  if (log != nullptr) log->flush();
}

spdlog::logger* Wrapper() { return g_active.load(std::memory_order_acquire); }

}  // namespace com::quandrel::veltor::logger
