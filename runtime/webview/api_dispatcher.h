#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_response.h"
#include "domain/page_model.h"
#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::webview {

// The script API registry of one view, as the command chain sees it. The registry layer above
// implements it and installs a factory; the bridge makes one dispatcher per view through
// Create and keeps it as long as the view's client lives. Main thread only.
class ApiDispatcher {
 public:
  // Receives the call's result: code 0 success, 1 failure, 2 completion without data. May
  // run inside Dispatch or later on the main thread, and more than once.
  using ResultCallback = std::function<void(util::ApiResponse)>;
  using Factory = std::function<std::shared_ptr<ApiDispatcher>(std::shared_ptr<domain::PageModel>)>;

  virtual ~ApiDispatcher() = default;

  // Serves one call: resolves record.C to a module, stores the call's callbacks (wrapping
  // `callback`) in `record` and hands it on. `result` is the synchronous road's answer slot
  // (null on the asynchronous road); a module that answers synchronously writes it before
  // Dispatch returns. A name no module serves is answered with code 1 and an empty object.
  virtual void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json* result) = 0;

  // Installs the factory that makes each view's dispatcher (the registry's start-up calls it
  // once, before the first view exists). An empty factory restores the default.
  static void SetFactory(Factory factory);

  // A new dispatcher for the view whose record is `page_model`: the installed factory's, or,
  // without one (or when it gives none), one that answers every call with code 1 and {}.
  // The dispatcher is released with its view: a module whose work outlives the view must keep
  // what that work needs alive by shared ownership.
  static std::shared_ptr<ApiDispatcher> Create(std::shared_ptr<domain::PageModel> page_model);
};

}  // namespace com::quandrel::veltor::webview
