#pragma once

#include <QFileInfo>
#include <QString>
#include <functional>

namespace com::quandrel::veltor::service {

// Breadth-first walks of the applet's folders for the recursive stat and readZipEntry's "all":
// per folder its files and folders in the order the file system lists them, hidden entries
// (names beginning with a dot) left out, folders queued at the end. A linked folder is never
// entered, an entry whose link leads out of the walked folder is skipped, and so is an entry
// that vanished before it could be examined.
class FileWalk {
 public:
  using Visit = std::function<void(const QFileInfo& entry)>;

  static void BreadthFirst(const QString& root, const Visit& visit);
  // The entries directly inside the folder, as the walk lists them (readdir, rmdir's test).
  static QFileInfoList Entries(const QString& folder);
};

}  // namespace com::quandrel::veltor::service
