#include "storage/cipher_sql_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <mutex>
#include <string>

#include "sqlcipher/sqlite3.h"
#include "storage/cipher_sql_result.h"
#include "storage/prepared_cipher_connection.h"

namespace com::quandrel::veltor::util {

namespace {

// A database file we create is readable by its owner only; SQLite gives its journals
// the same mode as the database file.
void CreatePrivateFile(const QString& path) {
  if (path.isEmpty() || path == QLatin1String(":memory:")) return;
  const QByteArray native = path.toLocal8Bit();
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

int CipherSqlDriver::QuickCheck(sqlite3* handle) {
  std::string verdict;
  const int rc = sqlite3_exec(
      handle, "PRAGMA quick_check(1);",
      [](void* out, int columns, char** values, char**) {
        if (columns > 0 && values[0] != nullptr) *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &verdict, nullptr);
  if (rc != SQLITE_OK) return rc;
  return verdict == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
}

void CipherSqlDriver::Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    QSqlDatabase::registerSqlDriver(QLatin1String(kDriverName),
                                    new QSqlDriverCreator<CipherSqlDriver>());
  });
}

CipherSqlDriver::CipherSqlDriver(QObject* parent) : QSqlDriver(parent) {}

CipherSqlDriver::~CipherSqlDriver() { close(); }

bool CipherSqlDriver::hasFeature(DriverFeature feature) const {
  switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case LastInsertId:
    case SimpleLocking:
    case LowPrecisionNumbers:
      return true;
    default:
      return false;
  }
}

bool CipherSqlDriver::FailOpen(const QString& message, int code) {
  setLastError(QSqlError(message, QString(), QSqlError::ConnectionError, QString::number(code)));
  if (connection_) {
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
  }
  setOpenError(true);
  return false;
}

int CipherSqlDriver::OpenKeyed(const QByteArray& path, const QByteArray& key, sqlite3** handle) {
  CreatePrivateFile(QString::fromUtf8(path));
  int rc = sqlite3_open_v2(path.constData(), handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return rc;
  // Set before the first read: another runtime writing the file (its tables at its start)
  // makes that read wait for it instead of failing the open as locked.
  sqlite3_busy_timeout(*handle, 5000);
  if (!key.isEmpty()) {
    rc = sqlite3_key(*handle, key.constData(), key.size());
    if (rc != SQLITE_OK) return rc;
  }
  // Keying never fails by itself; the first read of the schema does when the key is wrong.
  rc = sqlite3_exec(*handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  // A file cut short or with changed pages may still show its schema; the quick check reads
  // every page once (each page carries its own check under the key).
  rc = QuickCheck(*handle);
  if (rc != SQLITE_OK) return rc;
  // A file the process may only read opens read-only without a word; the program writes its
  // records, so that is a failure to open.
  return sqlite3_db_readonly(*handle, "main") == 1 ? SQLITE_READONLY : SQLITE_OK;
}

bool CipherSqlDriver::open(const QString& db, const QString&, const QString& password,
                           const QString&, int, const QString&) {
  if (isOpen()) close();
  connection_ = PreparedCipherConnection::Take(db, password);
  if (connection_ == nullptr) {
    const int rc = OpenKeyed(db.toUtf8(), password.toUtf8(), &connection_);
    if (rc != SQLITE_OK) {
      const QString message = connection_ ? QString::fromUtf8(sqlite3_errmsg(connection_))
                                          : QString::fromUtf8(sqlite3_errstr(rc));
      return FailOpen(message, rc);
    }
  }
  setOpen(true);
  setOpenError(false);
  return true;
}

void CipherSqlDriver::close() {
  if (!connection_) return;
  for (CipherSqlResult* result : results_) result->Finalize();
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
  setOpen(false);
  setOpenError(false);
}

QSqlResult* CipherSqlDriver::createResult() const { return new CipherSqlResult(this); }

bool CipherSqlDriver::ExecSimple(const char* statement, const QString& failure) {
  if (!connection_) return false;
  const int rc = sqlite3_exec(connection_, statement, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  setLastError(QSqlError(failure, QString::fromUtf8(sqlite3_errmsg(connection_)),
                         QSqlError::TransactionError, QString::number(rc)));
  return false;
}

bool CipherSqlDriver::beginTransaction() {
  return ExecSimple("BEGIN", QStringLiteral("Unable to begin transaction"));
}

bool CipherSqlDriver::commitTransaction() {
  return ExecSimple("COMMIT", QStringLiteral("Unable to commit transaction"));
}

bool CipherSqlDriver::rollbackTransaction() {
  return ExecSimple("ROLLBACK", QStringLiteral("Unable to roll back transaction"));
}

QStringList CipherSqlDriver::QueryNames(const QString& statement, int column) const {
  QStringList names;
  if (!isOpen()) return names;
  QSqlQuery query(createResult());  // the query owns the result
  if (!query.exec(statement)) return names;
  while (query.next()) names << query.value(column).toString();
  return names;
}

QStringList CipherSqlDriver::tables(QSql::TableType type) const {
  switch (type) {
    case QSql::Tables:
      return QueryNames(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
                        0);
    case QSql::SystemTables:
      return {QStringLiteral("sqlite_master")};
    case QSql::Views:
      return QueryNames(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view'"), 0);
    default:
      return QueryNames(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN "
                                       "('table', 'view')"),
                        0);
  }
}

QSqlRecord CipherSqlDriver::record(const QString& table_name) const {
  QSqlRecord fields;
  const QString statement = QStringLiteral("PRAGMA table_info(%1)")
                                .arg(escapeIdentifier(table_name, TableName));
  for (const QString& name : QueryNames(statement, 1)) fields.append(QSqlField(name));
  return fields;
}

QString CipherSqlDriver::escapeIdentifier(const QString& identifier, IdentifierType) const {
  QString escaped = identifier;
  escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace com::quandrel::veltor::util
