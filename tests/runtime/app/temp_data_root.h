#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

// A temporary folder that stands in as XDG_DATA_HOME for one test, so the data root
// (XDG_DATA_HOME/VelTor) never touches the real one.
class TempDataRoot {
 public:
  TempDataRoot() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) old_ = old;
    had_old_ = old != nullptr;
    setenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()).constData(), 1);
  }
  ~TempDataRoot() {
    if (had_old_) setenv("XDG_DATA_HOME", old_.constData(), 1); else unsetenv("XDG_DATA_HOME");
  }
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  QString base() const { return dir_.path(); }
  QString root() const { return dir_.path() + QStringLiteral("/VelTor"); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
  bool had_old_ = false;
};
