#pragma once

#include <QObject>

#include "manager/start_context.h"

namespace com::quandrel::veltor::manager {

// Work hooked into the applet's lifecycle without the applet manager knowing what it is:
// each hook runs at most once, on every handler in the manager's order, when the manager
// starts and when the lifecycle enters Init, Finished (from Running only), Running and
// FileReady. Main thread only.
class AppStartupHandler : public QObject {
 public:
  ~AppStartupHandler() override = default;

  virtual void OnStart(const StartContext& context) = 0;
  virtual void OnInit(const StartContext& context) = 0;
  virtual void OnFinished(const StartContext& context) = 0;
  virtual void OnRunning(const StartContext& context) = 0;
  virtual void OnFileReady(const StartContext& context) = 0;
};

}  // namespace com::quandrel::veltor::manager
