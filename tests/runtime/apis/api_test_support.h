#pragma once

// Shared stand-ins of the API tests: recording targets for the window, the service page and
// the page manager, a probe module, an answer collector and the configuration of one test.
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "apis/api_module.h"
#include "app/invoke_on_main_thread.h"
#include "app/message_targets.h"
#include "app/veltor_service.h"
#include "domain/api_response.h"
#include "domain/veltor_bridge_model.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

namespace veltor_test {

using com::quandrel::veltor::domain::PageModel;
using com::quandrel::veltor::domain::VelTorBridgeModel;
using com::quandrel::veltor::util::MessageTargets;
using Json = nlohmann::json;

// Stands in for a component that takes records by slot name; keeps every record, and may
// react to one (for example answer through its callbacks) before the post returns.
class RecordingTarget : public QObject {
  Q_OBJECT

 public:
  std::vector<VelTorBridgeModel> records;
  std::function<void(const VelTorBridgeModel&)> react;

  QStringList Names() const {
    QStringList names;
    for (const auto& record : records) names << record.C;
    return names;
  }

 public slots:
  void OnAppMessage(const VelTorBridgeModel& model) { Keep(model); }
  void OnServiceMessage(const VelTorBridgeModel& model) { Keep(model); }
  void OnViewMessage(const VelTorBridgeModel& model) { Keep(model); }
  void OnH5Message(const VelTorBridgeModel& model) { Keep(model); }

 private:
  void Keep(const VelTorBridgeModel& model) {
    records.push_back(model);
    if (react) react(model);
  }
};

// The window, service page and page manager of one test, registered while it lives.
struct Targets {
  RecordingTarget window;
  RecordingTarget service_page;
  RecordingTarget page_manager;

  Targets() {
    VelTorBridgeModel::RegisterMetaType();
    auto& targets = MessageTargets::Instance();
    targets.Set(MessageTargets::kWindow, &window);
    targets.Set(MessageTargets::kServicePage, &service_page);
    targets.Set(MessageTargets::kPageManager, &page_manager);
  }
  ~Targets() {
    auto& targets = MessageTargets::Instance();
    targets.Set(MessageTargets::kWindow, nullptr);
    targets.Set(MessageTargets::kServicePage, nullptr);
    targets.Set(MessageTargets::kPageManager, nullptr);
  }
};

// Every answer a result function received.
struct Answers {
  std::vector<com::quandrel::veltor::util::ApiResponse> received;

  std::function<void(com::quandrel::veltor::util::ApiResponse)> Function() {
    return [this](com::quandrel::veltor::util::ApiResponse response) { received.push_back(std::move(response)); };
  }
  int Count() const { return int(received.size()); }
  int LastCode() const { return received.empty() ? -1 : received.back().code; }
  Json LastData() const { return received.empty() ? Json() : received.back().data; }
};

// A module that serves the names it is given (with optional scopes) and records its calls.
class ProbeModule : public com::quandrel::veltor::service::ApiModule {
 public:
  ProbeModule(std::shared_ptr<PageModel> page, QStringList names, QHash<QString, QString> scopes = {},
              bool web = false)
      : ApiModule(std::move(page)), names_(std::move(names)), scopes_(std::move(scopes)), web_(web) {}

  // The record of the view whose registry the probe serves in.
  using com::quandrel::veltor::service::ApiModule::Page;
  bool IsWebModule() const override { return web_; }
  QStringList GetApis() const override { return names_; }
  QHash<QString, QString> GetScopes() const override { return scopes_; }
  void Invoke(VelTorBridgeModel& request, Json* sync_result) override {
    calls.push_back(request);
    if (on_invoke) on_invoke(request, sync_result);
  }

  std::vector<VelTorBridgeModel> calls;
  std::function<void(VelTorBridgeModel&, Json*)> on_invoke;

 private:
  QStringList names_;
  QHash<QString, QString> scopes_;
  bool web_;
};

// Runs the main loop until `done` holds; a guard ends a hung wait after ten seconds.
inline void SpinUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(0);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
}

// Lets the tasks posted to the main thread so far run, and the zero-time timers they start.
inline void RunPostedTasks() {
  bool done = false;
  com::quandrel::veltor::util::InvokeOnMainThread([&done] { QTimer::singleShot(0, [&done] { done = true; }); });
  SpinUntil([&done] { return done; });
}

// A bridge record of one script call.
inline VelTorBridgeModel Call(const QString& name, const Json& params = Json::object(), int64_t callback_id = 7) {
  VelTorBridgeModel request;
  request.C = name;
  request.type = QStringLiteral("invoke");
  request.command = QStringLiteral("postMessage");
  request.callbackId = callback_id;
  request.paramsString = QString::fromStdString(params.dump());
  return request;
}

inline std::shared_ptr<PageModel> Page(com::quandrel::veltor::domain::PageType kind) {
  auto page = std::make_shared<PageModel>();
  page->kind = kind;
  page->id = com::quandrel::veltor::domain::NextViewId();
  return page;
}

// The runtime's configuration for one test: a temporary data root, applet "vtapp1", the
// given start settings; restored afterwards.
class ConfigScope {
 public:
  explicit ConfigScope(const Json& settings = Json::object()) : saved_(Config()), saved_applet_(Service().applet_) {
    Config().data_root_ = dir_.path() + QStringLiteral("/VelTor");
    Config().domain_md5_ = QStringLiteral("d0");
    Config().app_id_ = QStringLiteral("vtapp1");
    Config().identify_ = QStringLiteral("ident");
    Config().current_user_id_.clear();
    Config().settings_ = settings;
    Service().applet_ = {};
    Service().applet_.appId = QStringLiteral("vtapp1");
  }
  ~ConfigScope() {
    Config() = saved_;
    Service().applet_ = saved_applet_;
  }
  ConfigScope(const ConfigScope&) = delete;
  ConfigScope& operator=(const ConfigScope&) = delete;

  QString Root() const { return Config().data_root_; }
  static com::quandrel::veltor::service::VelTorService& Service() {
    return com::quandrel::veltor::service::VelTorService::GetInstance();
  }
  static com::quandrel::veltor::service::VelTorBootConfig& Config() { return Service().GetConfig(); }

 private:
  QTemporaryDir dir_;
  com::quandrel::veltor::service::VelTorBootConfig saved_;
  com::quandrel::veltor::domain::Applet saved_applet_;
};

}  // namespace veltor_test
