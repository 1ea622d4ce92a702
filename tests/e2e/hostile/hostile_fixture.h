#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "attacker_server.h"
#include "fake_platform_server.h"
#include "runtime_run.h"

namespace hostile_test {

constexpr int kLaunchMs = 60000;
constexpr int kWaitMs = 30000;

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
// The text as a script's string literal.
inline QString Literal(const QString& text) { return Q(nlohmann::json(text.toStdString()).dump()); }
// A member of an answer object; null when the answer is no object (it did not come).
inline nlohmann::json Field(const nlohmann::json& answer, const char* key) {
  return answer.is_object() ? answer.value(key, nlohmann::json()) : nlohmann::json();
}

// The cases' common ground: the stand-in platform server publishing the samples, the
// attacker's web server, and looks into the pages of a run through its debugging port.
class HostileFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Starts the applet on `run` and waits for its first page; the user-data folder's path.
  QString Launch(RuntimeRun& run, const char* app_id, const nlohmann::json& settings = nlohmann::json::object(),
                 const QString& server_url = QString());

  // Waits until the view that showed `left` is listed with `part`, and no other page is listed
  // with an address containing `part` (a window that brings a page into a view is listed with
  // its address until it ends). A view is listed with the address it loads before the
  // document arrives: Arrived tells that.
  static bool Moved(const RuntimeRun& run, const QString& left, const QString& part);
  // Waits until the document of the page listed with `part` has an address containing it and
  // has loaded.
  static bool Arrived(const RuntimeRun& run, const QString& part);
  // Whether some page of the run has an address containing `part`.
  static bool HasPage(const RuntimeRun& run, const QString& part);
  // The full address of the run's first page that ends with `end` (it names the page uniquely
  // for DevTools); empty when there is none.
  static QString PageEndingWith(const RuntimeRun& run, const QString& end);
  // The addresses of the run's pages, for failure messages.
  static std::string PageList(const RuntimeRun& run);
  // Runs an expression that settles window.__outcome in the page `page`; its value.
  static nlohmann::json Settle(const RuntimeRun& run, const QString& page, const QString& start);

  com::quandrel::veltor::test::FakePlatformServer server_;
  AttackerServer attacker_;
};

}  // namespace hostile_test
