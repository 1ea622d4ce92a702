/*
 * Wraps fcntl record locks in a QFile and remembers in a flag whether this object holds one.
 */
#include "app/locked_file.h"

#include <fcntl.h>

namespace com::quandrel::veltor::util {
namespace {

bool SetLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 means up to the end of the file however far it grows, so even an empty file can be
  // locked.
  lock.l_len = 0;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

LockedFile::~LockedFile() {
  if (locked_) Unlock();
}

bool LockedFile::TryLockExclusive() {
  if (!isOpen()) return false;
  if (!locked_) locked_ = SetLock(handle(), F_WRLCK);
  return locked_;
}

bool LockedFile::Unlock() {
  if (!locked_ || !isOpen()) return false;
  // A failed unlock leaves the flag set.
  locked_ = !SetLock(handle(), F_UNLCK);
  return !locked_;
}

}  // namespace com::quandrel::veltor::util
