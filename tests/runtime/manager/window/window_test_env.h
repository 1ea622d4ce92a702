#pragma once

#include <QCoreApplication>
#include <QStackedWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chrome_test_env.h"
#include "domain/api_callbacks.h"
#include "domain/page_model.h"
#include "domain/router_callback.h"
#include "domain/veltor_bridge_model.h"
#include "link_server.h"
#include "manager/app_window.h"
#include "webview/veltor_web_view.h"

namespace window_test {

namespace manager = com::quandrel::veltor::manager;
namespace domain = com::quandrel::veltor::domain;
namespace util = com::quandrel::veltor::util;
namespace webview = com::quandrel::veltor::webview;
using Json = nlohmann::json;
using veltor_test::ChromeScope;
using veltor_test::Service;
using veltor_test::WaitFor;

// The test server the process's link is connected to.
LinkServer& Link();
// The envelopes of a type the link received after `mark`.
std::vector<Json> SentSince(std::size_t mark, const std::string& type);
// Waits until the link holds an envelope of the type after `mark`; the first such, or null.
Json WaitSent(std::size_t mark, const std::string& type, int timeout_ms = 5000);
// The data of the proxy notifications of the method sent after `mark`.
std::vector<Json> ProxyNotes(std::size_t mark, const std::string& method);

// What one call's callbacks received.
struct Answers {
  int success = 0;
  int fail = 0;
  Json last;
};

// A bridge record for the window with callbacks that count into `answers`.
inline domain::VelTorBridgeModel Message(const QString& event, const Json& params, std::shared_ptr<Answers> answers,
                                         const QString& extra = QString()) {
  domain::VelTorBridgeModel model;
  model.event = event;
  model.C = event;
  model.extraCommand = extra;
  model.paramsString = params.is_discarded() ? QString() : QString::fromStdString(params.dump());
  model.pageModel.kind = domain::kPageNormal;
  if (answers) {
    model.callbacks = std::make_shared<util::ApiCallbacks>(
        [answers](const util::ApiResponse& r) {
          ++answers->success;
          answers->last = r.data;
        },
        [answers](const util::ApiResponse& r) {
          ++answers->fail;
          answers->last = r.data;
        },
        [] {});
  }
  return model;
}

// A router callback that records its answers.
class RecordingRouter : public domain::RouterCallback {
 public:
  void Success(const QString& response) override { answers.push_back(response.toStdString()); }
  void Failure(int code, const QString& message) override {
    failures.push_back(std::to_string(code) + ":" + message.toStdString());
  }
  std::vector<std::string> answers;
  std::vector<std::string> failures;
};

// A blank page view of a kind and path (the window's columns hold them).
webview::VelTorWebView* BlankView(domain::PageType kind, const QString& path);

// An applet window through Init, in the given context, with the app.json text parsed.
struct WindowUnderTest {
  explicit WindowUnderTest(const QString& app_json = QStringLiteral("{}"), bool launch = true);
  ~WindowUnderTest();
  manager::AppWindow* operator->() const { return window.get(); }
  manager::AppWindow* get() const { return window.get(); }
  // Shows a view in the window through its layout.
  webview::VelTorWebView* Show(domain::PageType kind, const QString& path);

  std::unique_ptr<manager::AppWindow> window;
};

}  // namespace window_test
