#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>
#include <memory>

namespace com::quandrel::veltor::service {

// Turns an applet's path into a readable device for one call: a path inside the applet's
// package (read through the package manager into a buffer, not yet opened), or a
// "velfile://" or "vcfile://" path of an existing regular file in usr, tmp or store (a file
// opened for reading, without following links). Web addresses ("http://", "https://") name
// no local file and resolve to nothing.
class VelTorFile : public QObject {
  Q_OBJECT

 public:
  VelTorFile() = default;
  ~VelTorFile() override;

  bool ResolvePath(const QString& path);

  QIODevice* device() const { return device_.get(); }
  // The package entry's path inside the code folder, or the local file.
  const QString& path() const { return path_; }

 private:
  bool ResolvePackagePath(const QString& path);

  std::unique_ptr<QIODevice> device_;
  QString path_;
};

}  // namespace com::quandrel::veltor::service
