/*
 * Passes each call's parsed arguments to the shared Clipboard and answers with its result before
 * Invoke returns.
 */
#include "apis/clipboard_module.h"

#include "service/clipboard.h"

namespace com::quandrel::veltor::service {

QStringList ClipboardModule::GetApis() const {
  return {QStringLiteral("getClipboardData"), QStringLiteral("setClipboardData")};
}

// The synchronous slot is left untouched, so the result travels through the callbacks alone.
void ClipboardModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  Clipboard& clipboard = Clipboard::GetInstance();
  if (request.C == QLatin1String("getClipboardData")) {
    Answer(request, clipboard.GetClipboardData(Params(request)));
  } else if (request.C == QLatin1String("setClipboardData")) {
    Answer(request, clipboard.SetClipboardData(Params(request)));
  }
}

}  // namespace com::quandrel::veltor::service
