/*
 * Turns blocks of bytes into a finished file by creating a partial file, appending to it and
 * renaming it. The partial file is created by the first Write, or by Commit when nothing was
 * written, so an empty body still yields an empty file. failed_ refuses further writes but leaves
 * the partial file until Discard, which Commit or the destructor runs. done_ marks the end of the
 * object's work, after a successful Commit or a Discard, and later writes are refused.
 */
#include "service/download_file_writer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include "app/private_files.h"
#include "domain/log_category.h"
#include "service/confined_files.h"

namespace com::quandrel::veltor::service {

using util::PrivateFiles;

namespace {

constexpr char kPartialSuffix[] = ".downloading";
constexpr int kNameTries = 1000;

}  // namespace

std::unique_ptr<DownloadFileWriter> DownloadFileWriter::ForTarget(const QString& target) {
  // The partial file shares the target's folder, so the final rename stays within one directory.
  return std::unique_ptr<DownloadFileWriter>(new DownloadFileWriter(target, QFileInfo(target).absolutePath()));
}

std::unique_ptr<DownloadFileWriter> DownloadFileWriter::ForNewFileIn(const QString& folder) {
  return std::unique_ptr<DownloadFileWriter>(new DownloadFileWriter(QString(), folder));
}

DownloadFileWriter::DownloadFileWriter(QString target, QString folder)
    : target_(std::move(target)), folder_(std::move(folder)) {}

DownloadFileWriter::~DownloadFileWriter() {
  // After a successful Commit done_ is set, and nothing is removed here.
  if (!done_) Discard();
}

// For the stem "/d/a.bin" a random part gives a name like "/d/a.bin.0000002a.downloading"; for
// "/d/" the time gives "/d/1700000000000.downloading". Each retry draws a new random number or
// moves the stamp on by one millisecond.
bool DownloadFileWriter::CreatePartial(const QString& stem, bool random) {
  qint64 stamp = QDateTime::currentMSecsSinceEpoch();
  for (int tries = 0; tries < kNameTries; ++tries, ++stamp) {
    const QString part =
        random ? QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
               : QString::number(stamp);
    const QString name = stem + part + QLatin1String(kPartialSuffix);
    // Created exclusively: a name in use, a link included, is never opened.
    if (ConfinedFiles::Open(partial_, name, QIODevice::WriteOnly | QIODevice::NewOnly)) {
      partial_path_ = name;
      return true;
    }
    // The link test is needed besides exists(), which follows links and reports false for one
    // whose destination is missing.
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) continue;
    break;  // not a name clash: the folder is not writable or not there
  }
  return false;
}

bool DownloadFileWriter::Open() {
  if (partial_.isOpen()) return true;
  if (failed_ || folder_.isEmpty() || !PrivateFiles::MakePath(folder_)) {
    failed_ = true;
    return false;
  }
  const bool created =
      target_.isEmpty() ? CreatePartial(folder_ + QLatin1Char('/'), false) : CreatePartial(target_, true);
  if (created) return true;
  VT_LOG(Error).noquote() << "download: cannot create a partial file in " << folder_;
  failed_ = true;
  return false;
}

bool DownloadFileWriter::Write(const QByteArray& bytes) {
  if (failed_ || done_ || !Open()) return false;
  // A short write counts as a failure, since the file would have a gap if later blocks followed
  // it.
  if (partial_.write(bytes) != bytes.size()) {
    VT_LOG(Error).noquote() << "download: write failed: " << partial_.errorString();
    failed_ = true;
  }
  return !failed_;
}

QString DownloadFileWriter::Commit(const QString& extension) {
  // A repeated Commit, or one after Discard, answers an empty text and leaves a file already in
  // place alone.
  if (done_) return QString();
  // QFile buffers its writes, so a full disk may show only at this flush; skipping the check could
  // put a truncated file in place.
  if (!failed_ && Open() && partial_.flush()) {
    // Closed before the move because some platforms refuse to rename an open file.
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
  if (!target_.isEmpty()) {
    // One step: the file that was there stays until the new one replaces it.
    if (ConfinedFiles::Move(partial_path_, target_)) return true;
    VT_LOG(Error).noquote() << "download: cannot move the file onto " << target_;
    return false;
  }
  const QString dot = extension.isEmpty() ? QString() : QLatin1String(".") + extension;
  // The clock is read again, so the final name need not carry the partial file's stamp. With the
  // extension "png" it looks like "1700000000000.png". Any failed move advances the stamp,
  // whatever its cause, up to kNameTries attempts.
  qint64 stamp = QDateTime::currentMSecsSinceEpoch();
  for (int tries = 0; tries < kNameTries; ++tries, ++stamp) {
    const QString name = folder_ + QLatin1Char('/') + QString::number(stamp) + dot;
    if (ConfinedFiles::MoveNew(partial_path_, name)) {
      target_ = name;
      return true;
    }
  }
  VT_LOG(Error).noquote() << "download: no free name in " << folder_;
  return false;
}

// Closing precedes the removal for the same reason as in Commit. The cleared path keeps a second
// call from touching the disk.
void DownloadFileWriter::Discard() {
  if (partial_.isOpen()) partial_.close();
  if (!partial_path_.isEmpty()) ConfinedFiles::Remove(partial_path_);
  partial_path_.clear();
  done_ = true;
}

}  // namespace com::quandrel::veltor::service
