#pragma once

namespace com::quandrel::veltor::service {

class HostProxy;
class NetworkRequests;
class WindowMetricsSource;

// What the modules need of the components above them (the runtime link, the applet window,
// the network services). Each component installs itself when it is created and removes
// itself before it goes away; a module finds null where nothing is installed and answers
// with a failure instead. Main thread.
struct ApiSeams {
  HostProxy* host_proxy = nullptr;       // the host's proxy methods (the runtime link)
  WindowMetricsSource* window = nullptr;  // geometry and bars of the applet window
  NetworkRequests* network = nullptr;     // HTTP tasks (null: the network services' own)

  static ApiSeams& Get();
};

}  // namespace com::quandrel::veltor::service
