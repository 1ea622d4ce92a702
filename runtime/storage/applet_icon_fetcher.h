#pragma once

#include "domain/applet.h"

namespace com::quandrel::veltor::manager {

// The platform server client, as far as offline installs use it: once the host's archive
// is installed, the applet's logo and menu icons still come from the server.
class AppletIconFetcher {
 public:
  virtual ~AppletIconFetcher() = default;
  virtual void DownloadAppletLogo(const domain::Applet& applet) = 0;
  virtual void DownloadMenuIcons(const domain::Applet& applet) = 0;
};

}  // namespace com::quandrel::veltor::manager
