/*
 * Keeps one installed factory behind a mutex and makes dispatchers from it, falling back to a
 * built-in one that answers each call with code 1. Mutex and factory are function-local statics,
 * built on first use, so SetFactory does not depend on the order in which source files are
 * initialised.
 */
#include "webview/api_dispatcher.h"

#include <mutex>
#include <utility>

#include "domain/log_category.h"

namespace com::quandrel::veltor::webview {
namespace {

// Serves no API: the answer a registry gives for a name it does not know.
class UnknownApiDispatcher : public ApiDispatcher {
 public:
  void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json*) override {
    VT_LOG(Info) << "Warning unhandle api manager event: " << record.C;
    util::ApiResponse response(nlohmann::json::object());
    response.SetCode(1);
    if (callback) callback(std::move(response));
  }
};

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

ApiDispatcher::Factory& InstalledFactory() {
  static ApiDispatcher::Factory factory;
  return factory;
}

}  // namespace

void ApiDispatcher::SetFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  InstalledFactory() = std::move(factory);
}

std::shared_ptr<ApiDispatcher> ApiDispatcher::Create(std::shared_ptr<domain::PageModel> page_model) {
  Factory factory;
  {
    // Only the copy is made under the lock; the factory runs after its release and may call
    // SetFactory or Create without a deadlock.
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = InstalledFactory();
  }
  std::shared_ptr<ApiDispatcher> dispatcher;
  if (factory) dispatcher = factory(std::move(page_model));
  if (!dispatcher) dispatcher = std::make_shared<UnknownApiDispatcher>();
  return dispatcher;
}

}  // namespace com::quandrel::veltor::webview
