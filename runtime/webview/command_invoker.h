#pragma once

#include <memory>

#include "webview/command.h"

namespace com::quandrel::veltor::webview {

// The command chain of one view: its one AppletCommand over its one API dispatcher. Shared by
// the view's asynchronous bridge and its synchronous prompt road; released with the view.
class CommandInvoker {
 public:
  explicit CommandInvoker(std::shared_ptr<domain::PageModel> page_model);
  // For tests and for callers that bring their own dispatcher.
  explicit CommandInvoker(std::shared_ptr<ApiDispatcher> dispatcher);

  void Execute(const QString& target, domain::VelTorBridgeModel& record, nlohmann::json* result);
  Command& command() { return *command_; }

 private:
  std::unique_ptr<Command> command_;
};

}  // namespace com::quandrel::veltor::webview
