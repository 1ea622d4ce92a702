#pragma once

#include <QString>
#include <memory>

#include "domain/page_model.h"
#include "domain/router_callback.h"
#include "webview/command_invoker.h"

namespace com::quandrel::veltor::webview {

// The native end of one view's asynchronous bridge: parses each page request, stamps it
// with the view's identity and routes it to the command chain ("invoke") or to the receiver
// of its kind, answering the query "ok" once the routing call has returned. Main thread.
class BridgeQueryHandler {
 public:
  explicit BridgeQueryHandler(std::shared_ptr<domain::PageModel> page_model);
  BridgeQueryHandler(std::shared_ptr<domain::PageModel> page_model, std::shared_ptr<CommandInvoker> invoker);

  // Always handles the query. Text that is not JSON (or is the JSON null) is answered with
  // Failure(404, {"errMsg":"js解析错误"}); "custom" requests are answered by their receiver.
  bool OnQuery(const QString& request, std::shared_ptr<domain::RouterCallback> callback);
  void OnQueryCanceled() {}

  // The synchronous road (a page's prompt "invoke"): the request text runs through the command
  // chain as an applet call and its answer comes back at once. kAnswered sets `answer` to the
  // answer's JSON text (an object gets "errMsg" = "<C>:ok" when the module set none);
  // kNotJson: the text is not JSON (or is the JSON null); kNotObject: it is other JSON.
  enum class PromptOutcome { kAnswered, kNotJson, kNotObject };
  PromptOutcome OnPrompt(const QString& request, QString* answer);

  const std::shared_ptr<CommandInvoker>& command_invoker() const { return command_invoker_; }

  // The record of a page's request text: its fields, the view's own page record, and no
  // routing tag (those are set by native code only).
  static domain::VelTorBridgeModel RecordFromPage(const nlohmann::json& request, const domain::PageModel& page);

 private:
  std::shared_ptr<domain::PageModel> page_model_;
  std::shared_ptr<CommandInvoker> command_invoker_;
};

}  // namespace com::quandrel::veltor::webview
