#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apis/api_module.h"
#include "domain/api_response.h"
#include "domain/page_model.h"
#include "domain/veltor_bridge_model.h"
#include "webview/api_dispatcher.h"

namespace com::quandrel::veltor::service {

class CustomApiModule;
class WebCustomApiModule;

// The script API registry of one browser view. It maps each API name to the built-in
// module that serves it, sends calls of a permission-scoped API through the user's consent
// first, forwards the host's own APIs, and wires every answer to the caller's result
// function. Main thread only; no lock is held while a module runs, so a module may wait in
// a nested event loop while further calls of the same view come in.
class ApiManager : public webview::ApiDispatcher {
 public:
  using ResultFunction = webview::ApiDispatcher::ResultCallback;

  // Makes the bridge create an ApiManager for every new view. Called once at start-up,
  // before the first view exists.
  static void InstallDispatcherFactory();

  // Creates every built-in module for the view and reads the host's API names from the
  // configuration.
  explicit ApiManager(std::shared_ptr<domain::PageModel> page);
  ~ApiManager() override;
  ApiManager(const ApiManager&) = delete;
  ApiManager& operator=(const ApiManager&) = delete;

  // Runs one call. The request's callbacks are replaced by wrappers of on_result, which
  // receives the answer with code 0 (success), 1 (failure) or 2 (done without data); a name
  // nobody serves is answered with code 1 and {}, and on the synchronous road its slot reads
  // {"errMsg": "<name>:fail not supported"}. sync_result is null on the asynchronous road and
  // is handed to the module unchanged.
  void Dispatch(domain::VelTorBridgeModel& request, ResultFunction on_result, nlohmann::json* sync_result) override;

  // Enters the names of one module; a name served before keeps its first module.
  void Register(const std::shared_ptr<ApiModule>& module);

  // The module that serves the name, null when none does (the host APIs aside).
  std::shared_ptr<ApiModule> ModuleFor(const QString& name) const;
  // The number of names the built-in modules serve.
  int ApiCount() const;

 private:
  void RegisterBuiltinModules();
  void LoadCustomApiNames();
  // Resolves the module for a call; may turn the request into an "authorize" call.
  std::shared_ptr<ApiModule> Resolve(domain::VelTorBridgeModel& request);
  std::shared_ptr<ApiModule> ResolveHostApi(const QString& name) const;
  void RewriteAsAuthorize(domain::VelTorBridgeModel& request, const QString& scope,
                          const nlohmann::json& params) const;
  bool IsWebView() const { return page_->kind == domain::kPageWebView; }

  mutable QMutex mutex_;
  QHash<QString, std::shared_ptr<ApiModule>> apis_;
  QHash<QString, QString> scopes_;
  std::shared_ptr<domain::PageModel> page_;
  std::shared_ptr<WebCustomApiModule> web_custom_module_;
  std::shared_ptr<CustomApiModule> custom_module_;
  std::vector<std::string> custom_apis_;
  std::vector<std::string> custom_web_apis_;
  std::vector<std::string> silent_apis_;
};

}  // namespace com::quandrel::veltor::service
