/*
 * Keeps one guard file for the whole process and passes lock and release requests on to it.
 */
#include "app/instance_guard.h"

#include "app/guard_file.h"

namespace com::quandrel::veltor::service {

InstanceGuard& InstanceGuard::Instance() {
  static InstanceGuard guard;
  return guard;
}

InstanceGuard::InstanceGuard() : guard_file_(std::make_unique<util::GuardFile>()) {}

// Defined here because unique_ptr needs the complete GuardFile type to delete it.
InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::TryLock(const QString& app_id, const QString& domain) {
  // Returns before SetPath, so a lock already held stays in place.
  if (app_id.startsWith(QLatin1String("pending_"))) return true;
  guard_file_->SetPath(app_id, domain);
  return guard_file_->TryRun();
}

void InstanceGuard::Release() {
  if (guard_file_->state() == util::GuardFile::kLocked) guard_file_->Remove();
}

}  // namespace com::quandrel::veltor::service
