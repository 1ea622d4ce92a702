#include "service/download_file_writer.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

#include "app/private_files.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {

using util::PrivateFiles;

namespace {

constexpr char kPartialSuffix[] = ".downloading";

}  // namespace

std::unique_ptr<DownloadFileWriter> DownloadFileWriter::ForTarget(const QString& target) {
  return std::unique_ptr<DownloadFileWriter>(new DownloadFileWriter(target, QFileInfo(target).absolutePath()));
}

std::unique_ptr<DownloadFileWriter> DownloadFileWriter::ForNewFileIn(const QString& folder) {
  return std::unique_ptr<DownloadFileWriter>(new DownloadFileWriter(QString(), folder));
}

DownloadFileWriter::DownloadFileWriter(QString target, QString folder)
    : target_(std::move(target)), folder_(std::move(folder)) {}

DownloadFileWriter::~DownloadFileWriter() {
  if (!done_) Discard();
}

bool DownloadFileWriter::Open() {
  if (partial_.isOpen()) return true;
  if (failed_ || folder_.isEmpty() || !PrivateFiles::MakePath(folder_)) {
    failed_ = true;
    return false;
  }
  if (!target_.isEmpty()) {
    partial_.setFileName(target_ + kPartialSuffix);
    if (PrivateFiles::Open(partial_, QIODevice::WriteOnly | QIODevice::Truncate)) return created_ = true;
  } else {
    // A partial file of its own, even when two downloads start in the same millisecond.
    for (qint64 stamp = QDateTime::currentMSecsSinceEpoch(), tries = 0; tries < 1000; ++stamp, ++tries) {
      partial_.setFileName(folder_ + QLatin1Char('/') + QString::number(stamp) + kPartialSuffix);
      if (partial_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        partial_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return created_ = true;
      }
    }
  }
  VT_LOG(Error).noquote() << "download: cannot create " << partial_.fileName();
  failed_ = true;
  return false;
}

bool DownloadFileWriter::Write(const QByteArray& bytes) {
  if (failed_ || done_ || !Open()) return false;
  if (partial_.write(bytes) != bytes.size()) {
    VT_LOG(Error).noquote() << "download: write failed: " << partial_.errorString();
    failed_ = true;
  }
  return !failed_;
}

QString DownloadFileWriter::Commit(const QString& extension) {
  if (done_) return QString();
  if (!failed_ && Open() && partial_.flush()) {
    partial_.close();
    if (MoveIntoPlace(extension)) {
      done_ = true;
      return target_;
    }
  }
  failed_ = true;
  Discard();
  return QString();
}

bool DownloadFileWriter::MoveIntoPlace(const QString& extension) {
  const QByteArray partial = QFile::encodeName(partial_.fileName());
  if (!target_.isEmpty()) {
    // One step: the file that was there stays until the new one replaces it.
    if (std::rename(partial.constData(), QFile::encodeName(target_).constData()) == 0) return true;
    VT_LOG(Error).noquote() << "download: cannot move the file onto " << target_;
    return false;
  }
  const QString dot = extension.isEmpty() ? QString() : QLatin1String(".") + extension;
  for (qint64 stamp = QDateTime::currentMSecsSinceEpoch(), tries = 0; tries < 1000; ++stamp, ++tries) {
    const QString name = folder_ + QLatin1Char('/') + QString::number(stamp) + dot;
    if (QFileInfo::exists(name)) continue;
    if (QFile::rename(partial_.fileName(), name)) {
      target_ = name;
      return true;
    }
  }
  VT_LOG(Error).noquote() << "download: no free name in " << folder_;
  return false;
}

void DownloadFileWriter::Discard() {
  if (partial_.isOpen()) partial_.close();
  if (created_) QFile::remove(partial_.fileName());
  created_ = false;
  done_ = true;
}

}  // namespace com::quandrel::veltor::service
