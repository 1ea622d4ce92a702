#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace com::quandrel::veltor::webview {

// The two questions the views' policies put to the user, each replaceable (tests, other
// front ends). Main thread.
class PolicyDialogs {
 public:
  // Whether the user lets the web page of `origin` use the feature named `feature`.
  using Consent = std::function<bool(const QUrl& origin, const QString& feature)>;
  // Where a download is saved: the chosen file path, or empty to cancel. `suggested` is the
  // engine's suggested path (its file name is the suggested name).
  using SavePath = std::function<QString(const QString& suggested)>;

  static bool AskConsent(const QUrl& origin, const QString& feature);
  static QString AskSavePath(const QString& suggested);

  // Empty functions restore the default dialogs.
  static void SetConsent(Consent consent);
  static void SetSavePath(SavePath save_path);
};

}  // namespace com::quandrel::veltor::webview
