#pragma once

#include <optional>

#include "webview/callback_script.h"
#include "webview/command.h"

namespace com::quandrel::veltor::webview {

// The command of every view: checks the call's parameters, dispatches it and turns each
// answer into the callback script that the calling view runs.
class AppletCommand : public Command {
 public:
  explicit AppletCommand(std::shared_ptr<ApiDispatcher> dispatcher) : Command(std::move(dispatcher)) {}

  // A call whose paramsString is not JSON (an empty one included) is logged and dropped: no
  // module runs and no answer ever comes.
  void Execute(const QString& target, domain::VelTorBridgeModel& record, nlohmann::json* result) override;

  // One answer of the call `record` (a copy taken before dispatch): the errMsg rule, the
  // callback script of the target and the view kind, posted to the receiver that runs it.
  static void OnApiResult(const domain::VelTorBridgeModel& record, const QString& target,
                          util::ApiResponse response);
  // The callback script alone; empty for an unknown target.
  static QString CallbackScript(const domain::VelTorBridgeModel& record, const QString& target,
                                const nlohmann::json& data);
  // The page function that takes the call's answers; none for an unknown target.
  static std::optional<CallbackScript::Handler> HandlerOf(const domain::VelTorBridgeModel& record,
                                                          const QString& target);
  // "<C>:ok ", ":fail " or ":cancel " by the response code.
  static QString ErrMsgPrefix(const QString& api, int code);
};

}  // namespace com::quandrel::veltor::webview
