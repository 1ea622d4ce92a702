#pragma once

namespace com::quandrel::veltor::api {
class VeltorOpenApi;
}

namespace com::quandrel::veltor::manager {

class AppIpcMessage;
class AppPageManager;
class AppServicePage;
class AppWindow;

// The components of the running applet that every start-up hook is handed (not owned).
struct StartContext {
  api::VeltorOpenApi* open_api = nullptr;
  AppWindow* window = nullptr;
  AppPageManager* page_manager = nullptr;
  AppIpcMessage* ipc_message = nullptr;
  AppServicePage* service_page = nullptr;
};

}  // namespace com::quandrel::veltor::manager
