#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace com::quandrel::veltor::service {

// What a preview window shows.
enum PreviewKind : int { kPreviewImages = 1, kPreviewMedia = 2, kPreviewVideo = 3 };

// Opens the media preview windows. Each Open makes a window of its own over the applet
// window, hands it the entries once its page is ready (images: all of them; video: the
// first; media: the first, a JSON text of the sources) and shows it. The windows hold a
// browser view, which this layer cannot make: the applet manager installs the program's
// windows at start, and tests install their own.
class PreviewWindows {
 public:
  virtual ~PreviewWindows() = default;

  virtual void Open(PreviewKind kind, const QStringList& entries, QWidget* applet_window) = 0;

  // The installed windows; null before the applet manager installs them and after it went.
  static PreviewWindows* Installed();
  // Replaces the windows; null goes back to none (a preview call then fails).
  static void Install(std::shared_ptr<PreviewWindows> windows);
};

}  // namespace com::quandrel::veltor::service
