/*
 * Holds the process-wide preview windows in a function-local static, which exists from its first
 * use.
 */
#include "service/preview_windows.h"

namespace com::quandrel::veltor::service {
namespace {

std::shared_ptr<PreviewWindows>& InstalledPreviews() {
  static std::shared_ptr<PreviewWindows> windows;
  return windows;
}

}  // namespace

// The caller gets a borrowed pointer, which a later Install can invalidate; fetch it anew for each
// use.
PreviewWindows* PreviewWindows::Installed() { return InstalledPreviews().get(); }

void PreviewWindows::Install(std::shared_ptr<PreviewWindows> windows) { InstalledPreviews() = std::move(windows); }

}  // namespace com::quandrel::veltor::service
