#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace com::quandrel::veltor::service {

// Streams a download's body to disk as it arrives: into a partial file named after the
// target with ".downloading" added, renamed onto the target only when the whole body is
// written. A failed or abandoned download leaves neither the partial file nor a target.
class DownloadFileWriter {
 public:
  // Stores at a fixed target, replacing a file that is there (its folders are created).
  static std::unique_ptr<DownloadFileWriter> ForTarget(const QString& target);
  // Stores a new file in the folder, named after the time in milliseconds (and the
  // extension given at the end); names in use are never replaced.
  static std::unique_ptr<DownloadFileWriter> ForNewFileIn(const QString& folder);
  ~DownloadFileWriter();
  DownloadFileWriter(const DownloadFileWriter&) = delete;
  DownloadFileWriter& operator=(const DownloadFileWriter&) = delete;

  // Appends bytes; false once anything failed (the failure sticks).
  bool Write(const QByteArray& bytes);
  // Completes the file; returns its path, or an empty text when it could not be created,
  // written or moved into place (nothing is left behind then).
  QString Commit(const QString& extension);
  // Drops the partial file.
  void Discard();

  bool failed() const { return failed_; }

 private:
  DownloadFileWriter(QString target, QString folder);
  bool Open();
  bool MoveIntoPlace(const QString& extension);

  QString target_;  // empty for a new file in folder_
  QString folder_;
  QFile partial_;
  bool created_ = false;  // the partial file is ours
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace com::quandrel::veltor::service
