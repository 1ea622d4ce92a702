/*
 * Lets one process at a time hold an applet and domain pair by locking a file whose path comes
 * from both. SetPath must run before TryRun, which locks only what SetPath opened. After Remove,
 * SetPath can start over with another pair.
 */
#include "app/guard_file.h"

#include <QCryptographicHash>

#include "app/private_files.h"
#include "app/veltor_service.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::util {
namespace {

// The digest has 32 hex digits whatever the text is, so a "/" in a domain or id cannot add a path
// level.
QString Md5Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

}  // namespace

GuardFile::GuardFile() { VT_LOG(Debug) << "guard_file_name"; }

GuardFile::~GuardFile() { Remove(); }

void GuardFile::SetPath(const QString& app_id, const QString& domain) {
  const QString root = service::VelTorService::GetInstance().GetConfig().data_root_;
  const QString folder = root + QLatin1Char('/') + Md5Hex(domain);
  PrivateFiles::MakePath(folder);
  // One guard per process: a lock held for another pair is given up first.
  if (state_ == kLocked) Remove();
  // A file left open by a failed TryRun must be closed first, since QFile does not allow renaming
  // an open file.
  if (isOpen()) close();
  setFileName(folder + QLatin1Char('/') + Md5Hex(app_id));
  opened_ = PrivateFiles::Open(*this, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
}

bool GuardFile::TryRun() {
  VT_LOG(Debug) << "Try to run start";
  if (!opened_) {
    VT_LOG(Debug) << "Create guard file fail, open fail";
    return false;
  }
  if (TryLockExclusive()) {
    VT_LOG(Debug) << "Create guard file success";
    state_ = kLocked;
    return true;
  }
  VT_LOG(Debug) << "Create guard file fail, file is locked";
  return false;
}

void GuardFile::Remove() {
  if (state_ == kNotLocked) return;
  VT_LOG(Debug) << "Remove guard file";
  if (state_ == kRemoved) return;
  // Unlock needs the open descriptor and remove() closes it, so this order keeps the lock flag
  // true to the facts.
  Unlock();
  remove();
  close();
  state_ = kRemoved;
}

}  // namespace com::quandrel::veltor::util

