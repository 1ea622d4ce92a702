#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace com::quandrel::veltor::manager {

// The "__subPackageConfig.json" of a package: the scripts that load the package's code into
// the service view, one per entry of its list ("lazyCodes" when the applet loads lazily,
// else "links"); an entry names a file of the package's code folder.
class SubPackageConfig {
 public:
  enum class Fault { kNone, kNotJson, kNotArray };

  // The scripts for the config text of the package whose code folder is `dir` (with its
  // trailing "/"); `main`: the main package, whose scripts load at once.
  static Fault Scripts(const std::string& text, const QString& dir, bool main, bool lazy, QStringList* scripts);
  // The injection templates (address already made a script literal).
  static QString MainPackageScript(const QString& address);
  static QString SubPackageScript(const QString& address);
};

}  // namespace com::quandrel::veltor::manager
