#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace spdlog {
class logger;
}

namespace com::quandrel::veltor::util {

// The runtime's log: every Qt message goes through MessageHandler into "info.log" of the
// day's log folder, through the logger "veltor" whose one sink masks secrets and cuts long
// records. The category of a message decides its level (see LogCategory). The file is
// bounded: once it holds kFileMaxBytes it becomes "info.log.1" (older ones move up to
// "info.log.<kFileBackups>", the oldest goes), so a day's folder holds a bounded log however
// much is logged, and the ten newest folders are kept.
class Logging {
 public:
  static constexpr char kLoggerName[] = "veltor";
  static constexpr unsigned long long kFileMaxBytes = 8ULL << 20;
  static constexpr int kFileBackups = 3;

  // Installs a handler that drops every message. `main` calls it first, so nothing (start
  // parameters included) reaches standard error before Init.
  static void InstallEarlyHandler();
  // Opens LogDir()+"info.log", registers the logger and installs MessageHandler. The level
  // is trace for exactly "TRACE", debug for any other non-empty text, info for empty text.
  // Returns false (messages are then dropped) when the file cannot be opened.
  static bool Init(const QString& debug_switch);
  // The size bound of the log files that later Init calls open (tests make it small).
  static void SetFileLimits(unsigned long long max_bytes, int backups);
  // Adds a word (and its JSON-escaped form) that every later record shows as "****".
  static void AddMaskWord(const std::string& word);
  // Re-reads the registered logger and, for exactly "info", "warn", "debug" or "error",
  // changes its level; other texts change nothing.
  static void AttachLogger(const QString& level);
  // Keeps the ten newest folders whose names begin with "logs" beside the log folder.
  static void CleanOldLogDirs(const QString& log_dir);
  static void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
  // Drops the process-wide logger reference, which closes the log file.
  static void ReleaseLogger();

  // The log folder ("<root>/logs_yyyy_MM_dd/", with the trailing "/").
  static QString LogDir();
  static void SetLogDir(const QString& dir);
  // "<root>/logs_<today>/" for a data root.
  static QString LogDirFor(const QString& root);

  // A copy of a JSON value in which the values of "secret", "sdk_key", "appkey", "password"
  // and "net_proxy_settings" (at any depth) read "****": for lines that log start
  // parameters, settings and link messages.
  static nlohmann::json MaskedSecrets(const nlohmann::json& value);

  // The logger reference (null before Init); for tests and the level change.
  static std::shared_ptr<spdlog::logger> Logger();
};

}  // namespace com::quandrel::veltor::util
