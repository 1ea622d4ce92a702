#pragma once

#include <QString>
#include <functional>
#include <mutex>

#include "app/error_code.h"

class QSqlDatabase;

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
  // nothing. A database that is damaged (not a database under the key, or no file in its
  // place) is set aside and made anew; one that is locked is tried ten times one second
  // apart. When it still cannot be opened (also at once when the process may not read or
  // write it) the failure is logged and becomes the start's failure (the runtime context's
  // start failure), and the result is false.
  bool Open();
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
  bool OpenConnection(QSqlDatabase& db, const QString& path);
  bool RepairDamaged(const QString& path);
  static util::ErrorCode DatabaseFailure();

  bool opened_ = false;
  std::mutex mutex_;
  QString password_;
  std::function<void()> retry_pause_;
};

}  // namespace com::quandrel::veltor::service
