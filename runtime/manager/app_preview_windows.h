#pragma once

#include <QPointer>
#include <vector>

#include "service/preview_windows.h"

namespace com::quandrel::veltor::manager {

class AppPreviewWindow;

// The program's preview windows: each Open makes an AppPreviewWindow on the applet window's
// screen, hands it the entries every time its page reports ready (images: all of them;
// video: the first; media: the first, a JSON text of the sources) and shows it. A window
// closed by the user deletes itself; CloseAll deletes the rest before the browser profile
// goes. Main thread.
class AppPreviewWindows : public service::PreviewWindows {
 public:
  AppPreviewWindows() = default;
  ~AppPreviewWindows() override;
  AppPreviewWindows(const AppPreviewWindows&) = delete;
  AppPreviewWindows& operator=(const AppPreviewWindows&) = delete;

  void Open(service::PreviewKind kind, const QStringList& entries, QWidget* applet_window) override;
  // Deletes every preview window still open.
  void CloseAll();
  // The preview windows still open, oldest first.
  std::vector<AppPreviewWindow*> OpenWindows() const;

 private:
  std::vector<QPointer<AppPreviewWindow>> windows_;
};

}  // namespace com::quandrel::veltor::manager
