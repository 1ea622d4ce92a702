#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime_link.h"
#include "scenario_main.h"

namespace veltor_test {

inline constexpr char kStore[] = "store-a";

// The first recorded event that matches (a test failure when none arrives).
nlohmann::json Wait(const EventLog::Match& match);

// The "start" report of the runtime whose start text names `appid`.
EventLog::Match StartOf(const std::string& appid);

// A result recorded through RecordTaggedResult with `tag`.
EventLog::Match Tag(const std::string& tag);

// The "data" of the first message of `type` a fake runtime reported receiving.
nlohmann::json ReceivedData(const std::string& type);

// The "init" data a runtime sends.
nlohmann::json InitData(const std::string& appid, const std::string& identify);

// The identify value the library gives a start of `appid`.
std::string AppletIdentify(const std::string& appid);

// Connects a runtime played by the test itself and waits until the library has bound it.
std::unique_ptr<RuntimeLink> ConnectRuntime(const std::string& appid, const std::string& identify);

class Scenario : public ::testing::Test {
 protected:
  void SetUp() override;

  static void InitStore();
  static void Start(const std::string& appid);
  // Records every lifecycle event of `appid` (registered before its runtime binds).
  static void OnEveryEvent(const std::string& appid);
};

}  // namespace veltor_test
