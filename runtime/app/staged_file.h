#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace com::quandrel::veltor::util {

// A file that is written beside the file it replaces and moved over it in one rename once
// it is complete. Its name is the target's followed by ".downloading." and six random
// characters, and it is created exclusively with mode 0600, so every writer, also in
// another process, has a file of its own and no writer's bytes mix into another's. The
// target is never removed first: until the rename it stays as it was, and a failed write
// or rename leaves it untouched. The file is removed when the object goes, unless it was
// committed. While the object lives it holds a lock on its file (from before the file has
// its name), so that the leftovers of a writer that died (a crash, a kill) can be told from
// the files of writers at work.
class StagedFile {
 public:
  // Creates the file in the target's folder, which must exist.
  explicit StagedFile(const QString& target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // False when the file could not be created; then every other operation fails.
  bool IsCreated() const { return !path_.isEmpty(); }
  // The file's path (empty when it was not created) and its native form for C functions
  // that open it themselves.
  const QString& Path() const { return path_; }
  QByteArray NativePath() const;

  // Replaces the file's content with bytes; false when any part of the write failed.
  bool Write(const QByteArray& bytes);
  // The lower-case hexadecimal digest of the file as it lies on disk; empty when it cannot
  // be read whole.
  QString Digest(QCryptographicHash::Algorithm algorithm) const;
  // Renames the file over the target, by default after flushing it to disk, so that a
  // crash cannot leave an empty or partial file under the target's name. Callers that write
  // many small files whose loss a crash may cost (an unpacked archive) can skip the flush.
  // On failure the file goes and the target stays as it was.
  enum class Sync { kToDisk, kNone };
  bool Commit(Sync sync = Sync::kToDisk);

  // Removes, below `root`, the staged files whose writer is gone: files named as above that
  // no live writer (of any process) holds locked. Folders named "userdata" (the applets'
  // own files) or "libcef_cache" (the engine's) and symbolic links are not entered.
  // Returns how many went.
  static int RemoveLeftovers(const QString& root);

 private:
  void Release();

  QString target_;
  QString path_;
  int fd_ = -1;  // open (and locked) while the file is ours
  bool committed_ = false;
};

}  // namespace com::quandrel::veltor::util
