/*
 * Builds one AppletCommand, either over the dispatcher it is given or over one created from the
 * page model, and passes each call on to it with target, record and result slot unchanged.
 */
#include "webview/command_invoker.h"

#include "webview/applet_command.h"

namespace com::quandrel::veltor::webview {

CommandInvoker::CommandInvoker(std::shared_ptr<domain::PageModel> page_model)
    : CommandInvoker(ApiDispatcher::Create(std::move(page_model))) {}

CommandInvoker::CommandInvoker(std::shared_ptr<ApiDispatcher> dispatcher)
    : command_(std::make_unique<AppletCommand>(std::move(dispatcher))) {}

void CommandInvoker::Execute(const QString& target, domain::VelTorBridgeModel& record, nlohmann::json* result) {
  command_->Execute(target, record, result);
}

}  // namespace com::quandrel::veltor::webview
