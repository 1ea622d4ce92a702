#pragma once

#include <QString>
#include <cstdint>

#include "app/locked_file.h"

namespace com::quandrel::veltor::util {

// The single-instance guard: an empty, locked file per (domain, app id) under the data
// root, "<root>/<md5(domain)>/<md5(app id)>". One process at a time may hold its lock.
class GuardFile : public LockedFile {
 public:
  enum State : int32_t { kNotLocked = 0, kLocked = 1, kRemoved = 2 };

  GuardFile();
  ~GuardFile() override;

  // Names, creates and opens the file for the pair.
  void SetPath(const QString& app_id, const QString& domain);
  // Takes the lock without waiting.
  bool TryRun();
  // Gives the lock up and deletes the file (only after a successful TryRun).
  void Remove();

  State state() const { return state_; }

 private:
  bool opened_ = false;
  State state_ = kNotLocked;
};

}  // namespace com::quandrel::veltor::util
