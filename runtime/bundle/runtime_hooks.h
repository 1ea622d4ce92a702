#pragma once

#include "app/service_hooks.h"

namespace com::quandrel::veltor::service {

// Ties the layers of the program together at start-up: the context opens the database of
// the storage layer and hands over to the applet manager through these hooks, and the
// package manager reports the files that views load to the launch timeline.
class RuntimeHooks : public ServiceHooks {
 public:
  // helper_start: the start asked for a helper-mode runtime (the boot then started no
  // browser engine).
  explicit RuntimeHooks(bool helper_start = false) : helper_start_(helper_start) {}

  // Installs the hooks on the process-wide objects; the instance must outlive the run.
  void Install();

  void OpenDatabase() override;
  void StartAppManager() override;
  // After the event loop, before the engine stops: the applet manager's components go.
  void StopAppManager();

 private:
  bool helper_start_;
};

}  // namespace com::quandrel::veltor::service
