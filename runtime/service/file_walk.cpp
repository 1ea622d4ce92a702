/*
 * Walks a folder tree level by level with a queue in place of recursion.
 */
#include "service/file_walk.h"

#include <QDir>
#include <QQueue>

#include "app/safe_path.h"

namespace com::quandrel::veltor::service {

QFileInfoList FileWalk::Entries(const QString& folder) {
  // QDir::System also lists special files and broken links; the walk drops the latter with its
  // exists() test.
  return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
}

void FileWalk::BreadthFirst(const QString& root, const Visit& visit) {
  QQueue<QString> folders;
  folders.enqueue(root);
  while (!folders.isEmpty()) {
    const QString folder = folders.dequeue();
    for (const QFileInfo& entry : Entries(folder)) {
      if (!entry.exists()) continue;
      if (entry.isSymLink() && util::SafePath::Confine(root, entry.absoluteFilePath()).isEmpty()) continue;
      visit(entry);
      // isDir() follows links, so the link test is needed as well: a link back to a parent folder
      // would otherwise keep the walk going forever.
      if (entry.isDir() && !entry.isSymLink()) folders.enqueue(entry.absoluteFilePath());
    }
  }
}

}  // namespace com::quandrel::veltor::service
