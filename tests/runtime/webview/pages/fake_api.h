#pragma once

#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>

#include "../bridge_test_targets.h"
#include "domain/json_util.h"
#include "page_test_env.h"
#include "webview/api_dispatcher.h"

namespace page_test {

namespace util = com::quandrel::veltor::util;

// The script API registry of the tests: echo, fail, cancel, twice, later, sync, syncOwn;
// any other name is unknown.
class FakeApi : public webview::ApiDispatcher {
 public:
  void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json* result) override {
    auto answer = [&callback](nlohmann::json data, int code) {
      util::ApiResponse response(data);
      response.SetCode(code);
      callback(response);
    };
    const QString api = record.C;
    if (api == QLatin1String("echo")) {
      answer(util::JsonUtil::Parse(record.paramsString.toStdString()), 0);
    } else if (api == QLatin1String("fail")) {
      answer({{"errMsg", "boom"}}, 1);
    } else if (api == QLatin1String("cancel")) {
      answer(nlohmann::json::object(), 2);
    } else if (api == QLatin1String("twice")) {
      answer({{"n", 1}}, 0);
      answer({{"n", 2}}, 0);
    } else if (api == QLatin1String("later")) {
      QTimer::singleShot(30, [callback] {
        util::ApiResponse response(nlohmann::json{{"late", true}});
        callback(response);
      });
    } else if (api == QLatin1String("sync")) {
      if (result) *result = {{"value", 1}};
    } else if (api == QLatin1String("syncOwn")) {
      if (result) *result = {{"errMsg", "mine"}};
    } else {
      answer(nlohmann::json::object(), 1);
    }
  }
};

// The receivers of callback scripts: each script runs in the view it names, as the service
// page and the page manager run them; "custom" requests are kept for the test to answer.
class ScriptRunner {
 public:
  ScriptRunner() {
    targets.hook = [this](const QString& slot, const VelTorBridgeModel& record) { Run(slot, record); };
  }
  void Add(webview::VelTorWebView* view) { views_[view->page_model_->id].push_back(view); }

  RecordingTargets targets;

 private:
  void Run(const QString& slot, const VelTorBridgeModel& record) {
    if (slot == QLatin1String("OnH5Message") && record.extraCommand == QLatin1String("__execute_js_bridge")) {
      for (auto& view : views_[record.pageModel.id]) {
        if (view && view->page_model_->kind == domain::kPageWebView) view->client()->ExecuteBridgeJS(record.paramsString);
      }
      return;
    }
    if (record.extraCommand != QLatin1String("__execute_service_bridge")) return;
    for (auto& view : views_[record.pageModel.id]) {
      if (view && view->page_model_->kind != domain::kPageWebView) view->client()->ExecuteJS(record.paramsString);
    }
  }

  std::map<int64_t, std::vector<QPointer<webview::VelTorWebView>>> views_;
};

}  // namespace page_test
