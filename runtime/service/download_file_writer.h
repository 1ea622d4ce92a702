#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace com::quandrel::veltor::service {

// Streams a download's body to disk as it arrives: into a partial file of this download's
// own (created exclusively beside the target, its name ending in ".downloading"), renamed
// onto the target only when the whole body is written. Two downloads to one target never
// share a partial file: each one's bytes arrive whole, and the last to finish wins. A failed
// or abandoned download leaves neither its partial file nor a target. Paths lie in the
// applet's folders and are reached without following links (ConfinedFiles).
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
  // Creates a new partial file at the first free name of `stem` + a distinguishing part.
  bool CreatePartial(const QString& stem, bool random);
  bool MoveIntoPlace(const QString& extension);

  QString target_;  // empty for a new file in folder_
  QString folder_;
  QFile partial_;
  QString partial_path_;  // set once the partial file is ours
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace com::quandrel::veltor::service
