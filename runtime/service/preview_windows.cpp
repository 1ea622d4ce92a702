#include "service/preview_windows.h"

#include "domain/log_category.h"

namespace com::quandrel::veltor::service {
namespace {

// Before the applet manager has installed the program's windows (and after it has gone).
class BuiltInPreviewWindows : public PreviewWindows {
 public:
  void Open(PreviewKind kind, const QStringList& entries, QWidget* /*applet_window*/) override {
    VT_LOG(Warning) << "preview window not available; kind" << kind << "entries" << entries.size();
  }
};

std::shared_ptr<PreviewWindows>& InstalledPreviews() {
  static std::shared_ptr<PreviewWindows> windows;
  return windows;
}

}  // namespace

PreviewWindows& PreviewWindows::Get() {
  static BuiltInPreviewWindows built_in;
  const std::shared_ptr<PreviewWindows>& installed = InstalledPreviews();
  return installed ? *installed : built_in;
}

void PreviewWindows::Install(std::shared_ptr<PreviewWindows> windows) { InstalledPreviews() = std::move(windows); }

}  // namespace com::quandrel::veltor::service
