#include "bundle/runtime_hooks.h"

#include "api/launch_timeline.h"
#include "apis/api_manager.h"
#include "apis/network_services_link.h"
#include "app/veltor_service.h"
#include "manager/app_manager.h"
#include "storage/app_pkg_manager.h"
#include "storage/database_manager.h"

namespace com::quandrel::veltor::service {

void RuntimeHooks::Install() {
  VelTorService::GetInstance().SetHooks(this);
  manager::AppPkgManager::GetInstance().SetContentLoadObserver(&api::LaunchTimeline::Instance());
  // Every view's bridge dispatches its script calls through a registry of its own.
  ApiManager::InstallDispatcherFactory();
  // The network module's HTTP tasks go to the request service.
  NetworkServicesLink::Install();
}

void RuntimeHooks::OpenDatabase() { DatabaseManager::GetInstance().Open(); }

void RuntimeHooks::StartAppManager() {
  const VelTorBootConfig& config = VelTorService::GetInstance().GetConfig();
  manager::AppManager::GetInstance().Start(config, helper_start_ || config.IsHelperProcess());
}

void RuntimeHooks::StopAppManager() {
  // Every view goes before the browser profile: the window with its pages, then the
  // service view.
  manager::AppManager::GetInstance().Teardown();
}

}  // namespace com::quandrel::veltor::service
