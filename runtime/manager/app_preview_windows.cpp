#include "manager/app_preview_windows.h"

#include <QCoreApplication>
#include <algorithm>

#include "webview/app_preview_window.h"

namespace com::quandrel::veltor::manager {

AppPreviewWindows::~AppPreviewWindows() {
  // Widgets can only go while the application is there; at the process's very end it is not.
  if (QCoreApplication::instance() != nullptr) CloseAll();
}

void AppPreviewWindows::Open(service::PreviewKind kind, const QStringList& entries, QWidget* applet_window) {
  // Windows the user closed are gone already.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [](const QPointer<AppPreviewWindow>& window) { return window.isNull(); }),
                 windows_.end());
  auto* window = new AppPreviewWindow(applet_window);
  windows_.emplace_back(window);
  // A reload of the preview page asks for the media again.
  QObject::connect(window, &AppPreviewWindow::DomReady, window, [window, kind, entries] {
    switch (kind) {
      case service::kPreviewImages:
        window->SetPreviewImages(entries);
        break;
      case service::kPreviewVideo:
        window->SetPreviewVideo(entries.value(0));
        break;
      case service::kPreviewMedia:
        window->SetPreviewMedia(entries.value(0));
        break;
    }
    window->ShowPreviewWindow();
  });
}

void AppPreviewWindows::CloseAll() {
  std::vector<QPointer<AppPreviewWindow>> windows;
  windows.swap(windows_);
  for (const QPointer<AppPreviewWindow>& window : windows) delete window.data();
}

std::vector<AppPreviewWindow*> AppPreviewWindows::OpenWindows() const {
  std::vector<AppPreviewWindow*> open;
  for (const QPointer<AppPreviewWindow>& window : windows_) {
    if (window) open.push_back(window.data());
  }
  return open;
}

}  // namespace com::quandrel::veltor::manager
