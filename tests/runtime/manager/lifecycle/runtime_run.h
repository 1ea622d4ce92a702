#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "dev_tools.h"
#include "link_server.h"

// One run of the real runtime program from the bundle, as the SDK library starts it: a
// sealed start text, a private data folder (XDG_DATA_HOME) that later runs may reuse, and
// this test as the other end of its link. Debugging is on, so its pages can be looked into.
class RuntimeRun {
 public:
  // data_home: the folder to use as XDG_DATA_HOME (empty: a fresh one of this run).
  explicit RuntimeRun(QString data_home = QString());
  ~RuntimeRun();
  RuntimeRun(const RuntimeRun&) = delete;
  RuntimeRun& operator=(const RuntimeRun&) = delete;

  // Starts the program as the SDK library does: the start text carries the identity (store
  // credentials of the stand-in server, the server, this run's socket, with `start` merged
  // over them), the sealed parameter file named by "identify" carries the settings (debugging
  // on, with `settings` merged over them).
  bool Start(const QString& server_url, const nlohmann::json& start, const nlohmann::json& settings = {});
  // Writes the sealed parameter file that a start of that identify value reads.
  bool WriteParams(const std::string& identify, const nlohmann::json& settings) const;
  // The identify value of an applet's own start: the first 32 hex digits of its SHA-256.
  static std::string IdentifyOf(const std::string& app_id);
  LinkServer& link() { return *link_; }
  const DevTools& dev_tools() const { return dev_tools_; }
  QString data_home() const { return data_home_; }
  QString data_root() const { return data_home_ + QStringLiteral("/VelTor"); }
  qint64 pid() const { return pid_; }

  // Waits for the program to end by itself; its exit code, or -1 when it did not end or
  // crashed.
  int WaitForExit(int timeout_ms = 30000);
  // Ends the run with a quit signal (as the desktop does); its exit code as above.
  int Quit(int signal);
  // Every line this process wrote into its log so far.
  QString Log() const;

  static QString FreePort();

 private:
  std::unique_ptr<QTemporaryDir> own_home_;
  QString data_home_;
  std::unique_ptr<LinkServer> link_;
  QString port_;
  DevTools dev_tools_;
  QProcess process_;
  qint64 pid_ = 0;
};
