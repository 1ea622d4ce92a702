/*
 * Settles what CustomApiModule leaves open: this is a web module, with its own forward command and
 * no waiting.
 */
#include "apis/web_custom_api_module.h"

namespace com::quandrel::veltor::service {

bool WebCustomApiModule::IsWebModule() const { return true; }

QString WebCustomApiModule::ForwardCommand() const { return QStringLiteral("__process_call_webview_api__"); }

bool WebCustomApiModule::WaitsForSync() const { return false; }

}  // namespace com::quandrel::veltor::service
