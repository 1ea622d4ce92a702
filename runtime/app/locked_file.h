#pragma once

#include <QFile>

namespace com::quandrel::veltor::util {

// A file with an exclusive, non-blocking POSIX record lock (fcntl). The lock belongs to the
// process: the system drops it when the process ends in any way, and also when any other
// descriptor of the same file in this process is closed, so the file must be opened once.
class LockedFile : public QFile {
 public:
  LockedFile() = default;
  ~LockedFile() override;

  // True when the write lock was granted at once; false when another process holds it or
  // the file is not open.
  bool TryLockExclusive();
  bool Unlock();
  bool IsLocked() const { return locked_; }

 private:
  bool locked_ = false;
};

}  // namespace com::quandrel::veltor::util
