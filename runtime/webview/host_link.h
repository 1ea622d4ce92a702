#pragma once

#include <memory>

#include "api/open_api_link.h"

namespace com::quandrel::veltor::webview {

// The views' road to the host: the lifecycle installs the same link it gives the server
// client (proxy methods, link messages). Without one, views ask the host nothing.
class HostLink {
 public:
  static void Set(std::shared_ptr<api::OpenApiLink> link);
  static std::shared_ptr<api::OpenApiLink> Get();
};

}  // namespace com::quandrel::veltor::webview
