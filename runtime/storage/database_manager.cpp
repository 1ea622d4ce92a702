#include "storage/database_manager.h"

#include <veltor/veltor_settings.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <thread>

#include "app/error_code_table.h"
#include "app/private_files.h"
#include "app/veltor_service.h"
#include "domain/log_category.h"
#include "storage/cipher_database_file.h"
#include "storage/cipher_sql_driver.h"
#include "storage/prepared_cipher_connection.h"

namespace com::quandrel::veltor::service {

namespace {

constexpr int kOpenAttempts = 10;

// The schema. Columns added by ALTER come last in their tables (the base-library
// repository reads base_library by column position). Persisted format: never change a
// statement; extend with new ones.
const char* const kCreateStatements[] = {
    "\nCREATE TABLE IF NOT EXISTS applet(\n\tapp_id char(200) PRIMARY KEY  NOT NULL,\n\t"
    "app_name char(2000) NOT NULL,\n\tapp_desc text,\n\tapp_logo char(2000) NOT NULL,\n\t"
    "app_version char(200) NOT NULL,\n\tapp_appstore INT NOT NULL,\n\tfile_md5  char(2000),\n\t"
    "app_url  char(2000),\n\tdeveloper_id char(2000),\n\tcorporation_id char(2000),\n\t"
    "core_description char(2000),\n\tapp_class char(2000),\n\tcreated char(2000),\n\t"
    "created_by char(2000),\n\tgroup_id char(2000) NOT NULL,\n\tgroup_name char(2000),\n"
    "  need_crt INTEGER,\n  is_gray INTEGER,\n  sequence INTEGER,\n  app_type char(2000),\n"
    "  is_temp INTEGER,\n  is_user_limit INTEGER\n);\n",
    "ALTER TABLE applet add column hashcode char(2000);",
    "ALTER TABLE applet add column has_sub_packages boolean;",
    "ALTER TABLE applet add column packages char(2000);",
    "\nCREATE TABLE IF NOT EXISTS base_library(\n\tlib_appstore char(2000) PRIMARY KEY ,\n\t"
    "lib_version char(2000) ,\n\tlib_desc text\n);\n",
    "ALTER TABLE base_library add column pkg_file_type int;",
    "\nCREATE TABLE IF NOT EXISTS storage(\n\tapp_id char(2000) NOT NULL,\n\t"
    "key char(2000) NOT NULL,\n\tvalue text NOT NULL\n);\n",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_storage_app_id_key ON storage (app_id, key);",
    "\nCREATE TABLE IF NOT EXISTS settings(\n\tappstore char(2000) NOT NULL,\n\t"
    "key char(2000) NOT NULL,\n\tvalue text NOT NULL\n);\n",
    "CREATE UNIQUE INDEX IF NOT EXISTS uidx_settings ON settings (appstore, key);",
    "\nCREATE TABLE IF NOT EXISTS reports(\n\tappstore char(2000) NOT NULL,\n\t"
    "report text NOT NULL,\n    created int NOT NULL\n);\n",
    "\nCREATE TABLE IF NOT EXISTS applet_info(\n\tapp_id char(200) PRIMARY KEY NOT NULL,\n\t"
    "app_info text NOT NULL\n);\n",
};

bool IsColumnAddition(const char* statement) {
  return QByteArray(statement).startsWith("ALTER TABLE");
}

}  // namespace

DatabaseManager& DatabaseManager::GetInstance() {
  static DatabaseManager instance;
  return instance;
}

DatabaseManager::DatabaseManager()
    : retry_pause_([] { std::this_thread::sleep_for(std::chrono::seconds(1)); }) {}

QString DatabaseManager::DatabasePath(const VelTorBootConfig& config) {
  return config.data_root_ + QStringLiteral("/veltor.db");
}

void DatabaseManager::Prepare(const VelTorBootConfig& config) {
  util::PrivateFiles::MakePath(config.data_root_);
  util::PreparedCipherConnection::Start(DatabasePath(config), QString::fromUtf8(settings::kDatabasePassword));
}

bool DatabaseManager::Open() {
  util::CipherSqlDriver::Register();
  VT_LOG(Info).noquote() << "qt database drivers:" << QSqlDatabase::drivers();
  std::lock_guard<std::mutex> lock(mutex_);
  if (opened_) return true;
  const VelTorBootConfig config = VelTorService::GetInstance().GetConfig();
  QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(util::CipherSqlDriver::kDriverName));
  password_ = QString::fromUtf8(settings::kDatabasePassword);
  db.setPassword(password_);
  util::PrivateFiles::MakePath(config.data_root_);
  const QString path = DatabasePath(config);
  db.setDatabaseName(path);
  if (!OpenConnection(db, path)) {
    VT_LOG(Error).noquote() << "Can not open connection: " + db.lastError().driverText();
    // The start says so (failure page, and the host hears it) instead of ending unseen.
    VelTorService::GetInstance().SetStartFailure(DatabaseFailure());
    return false;
  }
  opened_ = true;
  // Writes go to a log beside the file and are not forced to the disk one by one, so a
  // statement on the main thread never waits for the disk: a crash of the program loses
  // nothing, a power failure at most the last writes, and the file is never left corrupt.
  ExecSql(QStringLiteral("PRAGMA journal_mode=WAL"), true);
  ExecSql(QStringLiteral("PRAGMA synchronous=NORMAL"), true);
  CreateTables();
  return true;
}

bool DatabaseManager::OpenConnection(QSqlDatabase& db, const QString& path) {
  using Fault = util::CipherDatabaseFile::Fault;
  bool repaired = false;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (db.open()) return true;
    VT_LOG(Warning).noquote() << "Can not open connection: " << db.lastError().driverText()
                              << "retry:" << attempt;
    const Fault fault = util::CipherDatabaseFile::Classify(db.lastError().nativeErrorCode().toInt(), path);
    if (fault == Fault::kDenied) return false;  // no retry makes it readable
    if (fault == Fault::kDamaged) {
      // Its records are caches the server and the user give again: a new database takes its
      // place, once; one still damaged after that is not opened.
      if (repaired || !RepairDamaged(path)) return false;
      repaired = true;
      continue;
    }
    // Locked by another runtime writing it, or a passing fault of the disk.
    retry_pause_();
  }
  return false;
}

bool DatabaseManager::RepairDamaged(const QString& path) {
  QString aside;
  const bool repaired = util::CipherDatabaseFile::Rebuild(path, password_, &aside);
  if (!aside.isEmpty()) {
    VT_LOG(Warning).noquote() << "database cannot be read, set aside as" << aside << "and made anew";
  }
  if (!repaired) VT_LOG(Error).noquote() << "database cannot be read and cannot be made anew:" << path;
  return repaired;
}

util::ErrorCode DatabaseManager::DatabaseFailure() {
  return util::ErrorCodeTable::Find(QLatin1String(util::ErrorName::kVtServiceDberr)).value_or(util::ErrorCode{});
}

void DatabaseManager::CreateTables() {
  for (const char* statement : kCreateStatements) {
    ExecSql(QString::fromUtf8(statement), IsColumnAddition(statement));
  }
}

void DatabaseManager::ExecSql(const QString& statement, bool silent) {
  QSqlQuery query;
  if (query.exec(statement) || silent) return;
  VT_LOG(Error).noquote() << "sql error:" << statement;
  VT_LOG(Error).noquote() << query.lastError().text();
}

}  // namespace com::quandrel::veltor::service
