#pragma once

#include <QSqlDriver>
#include <QByteArray>
#include <QVector>

struct sqlite3;

namespace com::quandrel::veltor::util {

class CipherSqlResult;

// Qt SQL driver "SQLITECIPHER": SQLite with encrypted pages (SQLCipher, linked in
// statically so that no sqlite3_* symbol of ours meets the system's SQLite that the
// browser engine loads). The connection password is the database key; open() probes
// the schema so that a wrong key fails the open instead of the first statement.
class CipherSqlDriver : public QSqlDriver {
 public:
  static constexpr const char* kDriverName = "SQLITECIPHER";

  // Makes the driver known to QSqlDatabase under kDriverName; safe to call repeatedly.
  static void Register();

  explicit CipherSqlDriver(QObject* parent = nullptr);
  ~CipherSqlDriver() override;

  bool hasFeature(DriverFeature feature) const override;
  bool open(const QString& db, const QString& user, const QString& password,
            const QString& host, int port, const QString& options) override;
  void close() override;
  QSqlResult* createResult() const override;
  bool beginTransaction() override;
  bool commitTransaction() override;
  bool rollbackTransaction() override;
  QStringList tables(QSql::TableType type) const override;
  QSqlRecord record(const QString& table_name) const override;
  QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;

  sqlite3* Connection() const { return connection_; }

  // Opens (creating it owner-only when missing) and keys the file, probes the schema and
  // checks the pages, so that a wrong key or a damaged file fails here; SQLite's result code
  // (SQLITE_READONLY for a file that could only be opened for reading). *handle may be set on
  // failure too.
  static int OpenKeyed(const QByteArray& path, const QByteArray& key, sqlite3** handle);
  // SQLite's quick check of an open database: SQLITE_OK when whole, SQLITE_CORRUPT (or the
  // error that stopped it) when not.
  static int QuickCheck(sqlite3* handle);

 private:
  friend class CipherSqlResult;

  bool ExecSimple(const char* statement, const QString& failure);
  bool FailOpen(const QString& message, int code);
  QStringList QueryNames(const QString& statement, int column) const;

  sqlite3* connection_ = nullptr;
  // Results still alive; close() finalises their statements before the connection goes.
  mutable QVector<CipherSqlResult*> results_;
};

}  // namespace com::quandrel::veltor::util
