#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "storage/content_load_observer.h"

namespace com::quandrel::veltor::api {

// The process-wide recorder of start-up milestones. Every milestone is logged; in debug mode
// (a non-empty debug switch) it is also collected with its time until the first page hands
// the collection on. Callable from any thread.
class LaunchTimeline : public manager::ContentLoadObserver {
 public:
  static LaunchTimeline& Instance();

  // Logs the milestone in "info" (level 3 or more), "trace" (level 1) or "debug" (others)
  // and, while collecting in debug mode, appends {"event", "time"}.
  void Record(const std::string& event, int32_t level);
  // In debug mode: closes the collection, hands the compact JSON array of the entries to the
  // callback and empties them. Outside debug mode it does nothing.
  // Each package file a view asks for is a milestone of its own.
  void OnContentLoad(const std::string& url) override { Record("LoadContent:" + url, 2); }
  void HandOver(const std::function<void(const std::string&)>& callback);

  LaunchTimeline(const LaunchTimeline&) = delete;
  LaunchTimeline& operator=(const LaunchTimeline&) = delete;

 private:
  LaunchTimeline() = default;
  bool DebugMode();

  // The debug switch as the main thread last read it: the configuration belongs to that
  // thread, and the engine's IO thread records milestones too.
  std::atomic<bool> debug_mode_{false};
  std::mutex mutex_;
  nlohmann::json entries_ = nlohmann::json::array();
  bool handed_over_ = false;
};

}  // namespace com::quandrel::veltor::api
