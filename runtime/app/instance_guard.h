#pragma once

#include <QString>
#include <memory>

namespace com::quandrel::veltor::util {
class GuardFile;
}

namespace com::quandrel::veltor::service {

// The process's hold on the single-instance guard of its applet. The boot takes it for the
// started applet, a QR launch for the applet it resolves to, and the window's close gives
// it up. Main thread only.
class InstanceGuard {
 public:
  static InstanceGuard& Instance();
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the single-instance lock for (domain, app id); ids of pre-started runtimes
  // ("pending_...") are never locked. True when this process may run the applet.
  bool TryLock(const QString& app_id, const QString& domain);
  // Gives the lock up and deletes the guard file; nothing when no lock is held.
  void Release();

 private:
  InstanceGuard();

  std::unique_ptr<util::GuardFile> guard_file_;
};

}  // namespace com::quandrel::veltor::service
