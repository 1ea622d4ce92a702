#pragma once

namespace com::quandrel::veltor::service {

// What the process-wide context needs from the layers above it. The program installs its
// hooks before Init: the storage layer opens the database during Init, and Start hands
// over to the applet manager.
class ServiceHooks {
 public:
  virtual ~ServiceHooks() = default;
  virtual void OpenDatabase() = 0;
  virtual void StartAppManager() = 0;
};

}  // namespace com::quandrel::veltor::service
