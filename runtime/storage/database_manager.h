#pragma once

#include <QString>
#include <functional>
#include <mutex>

namespace com::quandrel::veltor::service {

class VelTorBootConfig;

// Opens the runtime's encrypted database "veltor.db" in the data root once per process, as
// Qt's default SQL connection on the "SQLITECIPHER" driver, and creates or extends its
// schema. Everything else works on that connection and never opens or closes it.
class DatabaseManager {
 public:
  static DatabaseManager& GetInstance();

  // Starts opening the database of `config` on a thread of its own, so that deriving its key
  // overlaps the engine's start; Open then takes that connection.
  static void Prepare(const VelTorBootConfig& config);
  // Opens the connection and runs the schema statements; a second call after success does
  // nothing. When the database cannot be opened after ten attempts one second apart, the
  // process ends with status 0 (this call then never returns).
  void Open();
  // The schema statements, in order; the column additions run silently, since they fail
  // on every database that already has the column.
  void CreateTables();
  // Runs one statement on the default connection; a failure is logged unless silent.
  void ExecSql(const QString& statement, bool silent);

  // The wait after a failed attempt to open (one second). Tests replace it.
  void SetRetryPause(std::function<void()> pause) { retry_pause_ = std::move(pause); }

 private:
  DatabaseManager();
  static QString DatabasePath(const VelTorBootConfig& config);

  bool opened_ = false;
  std::mutex mutex_;
  QString password_;
  std::function<void()> retry_pause_;
};

}  // namespace com::quandrel::veltor::service
