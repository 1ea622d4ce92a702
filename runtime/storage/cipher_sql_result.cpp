/*
 * Runs one SQLite statement for Qt's query classes: prepare() compiles it, exec() binds the values
 * and takes the first step, and the fetch calls move on from there while data() reads columns of
 * the current row. As exec() has already stepped, row_pending_ keeps that first row for the first
 * fetch, and done_ blocks stepping past the end. A result enters itself in the driver's results_
 * list, through which the driver finalizes statements before closing the connection.
 */
#include "storage/cipher_sql_result.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QVariant>

#include "sqlcipher/sqlite3.h"
#include "storage/cipher_sql_driver.h"

namespace com::quandrel::veltor::util {

namespace {

// SQLite types values rather than columns, so the answer follows the row the statement stands on;
// NULL and text both give String.
QVariant::Type ColumnType(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      return QVariant::LongLong;
    case SQLITE_FLOAT:
      return QVariant::Double;
    case SQLITE_BLOB:
      return QVariant::ByteArray;
    default:
      return QVariant::String;
  }
}

}  // namespace

CipherSqlResult::CipherSqlResult(const CipherSqlDriver* driver)
    : QSqlResult(driver), owner_(driver) {
  owner_->results_.append(this);
}

CipherSqlResult::~CipherSqlResult() {
  Finalize();
  // Qt's driver() turns null once the driver is destroyed, while owner_ would dangle, so it is
  // asked before owner_ is touched.
  if (driver()) owner_->results_.removeAll(this);
}

// Can run twice, from the driver's close() and again from the destructor: the pointer is nulled
// after the first, and done_ makes later fetches fail.
void CipherSqlResult::Finalize() {
  if (statement_) sqlite3_finalize(statement_);
  statement_ = nullptr;
  row_pending_ = false;
  done_ = true;
}

sqlite3* CipherSqlResult::Connection() const {
  return driver() ? owner_->Connection() : nullptr;
}

void CipherSqlResult::SetStatementError(const QString& text) {
  sqlite3* connection = Connection();
  // The extended code keeps the detail above the low byte: a unique violation gives 2067, whose
  // low byte is 19, SQLITE_CONSTRAINT.
  const int code = connection ? sqlite3_extended_errcode(connection) : SQLITE_MISUSE;
  const QString message =
      connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("not open");
  setLastError(QSqlError(text, message, QSqlError::StatementError, QString::number(code)));
}

bool CipherSqlResult::prepare(const QString& query) {
  Finalize();
  setActive(false);
  setSelect(false);
  setAt(QSql::BeforeFirstRow);
  rows_affected_ = 0;
  sqlite3* connection = Connection();
  if (!connection) {
    setLastError(QSqlError(QStringLiteral("Driver not open"), QString(),
                           QSqlError::ConnectionError));
    return false;
  }
  const QByteArray text = query.toUtf8();
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(connection, text.constData(), text.size(), &statement_, &tail) !=
      SQLITE_OK) {
    SetStatementError(QStringLiteral("Unable to prepare statement"));
    Finalize();
    return false;
  }
  if (!statement_) {  // only blanks or comments
    setLastError(QSqlError(QStringLiteral("Unable to prepare statement"),
                           QStringLiteral("empty statement"), QSqlError::StatementError));
    return false;
  }
  // SQLite compiles the first statement only and points tail behind it. "SELECT 1; " leaves a
  // blank and passes; "SELECT 1; SELECT 2" is refused, and so is a comment after the semicolon.
  if (tail && *tail && QByteArray(tail).trimmed().size() > 0) {
    setLastError(QSqlError(QStringLiteral("Unable to execute multiple statements at a time"),
                           QString(), QSqlError::StatementError));
    Finalize();
    return false;
  }
  return true;
}

bool CipherSqlResult::BindOne(int position, const QVariant& value) {
  int rc = SQLITE_OK;
  if (value.isNull()) {
    rc = sqlite3_bind_null(statement_, position);
  } else {
    switch (value.userType()) {
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::Long:
      case QMetaType::Short:
      case QMetaType::UShort:
        rc = sqlite3_bind_int64(statement_, position, value.toLongLong());
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        rc = sqlite3_bind_double(statement_, position, value.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob(statement_, position, bytes.constData(), bytes.size(),
                               SQLITE_TRANSIENT);
        break;
      }
      // Other types, unsigned 64-bit integers among them, are stored as text. The length is in
      // bytes, so 3 UTF-16 units give 6, and SQLITE_TRANSIENT makes SQLite copy them before the
      // local string goes.
      default: {
        const QString text = value.toString();
        rc = sqlite3_bind_text16(statement_, position, text.utf16(),
                                 text.size() * int(sizeof(ushort)), SQLITE_TRANSIENT);
        break;
      }
    }
  }
  return rc == SQLITE_OK;
}

bool CipherSqlResult::BindValues() {
  const QVector<QVariant> values = boundValues();
  // SQLite would treat an unbound placeholder as NULL, so a wrong count fails before the statement
  // runs.
  if (values.size() != sqlite3_bind_parameter_count(statement_)) {
    setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(),
                           QSqlError::StatementError));
    return false;
  }
  for (int i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    if (!BindOne(i + 1, values.at(i))) {
      SetStatementError(QStringLiteral("Unable to bind parameters"));
      return false;
    }
  }
  return true;
}

bool CipherSqlResult::exec() {
  if (!statement_) return false;
  // The reset comes first because SQLite refuses to bind to a statement that is still being
  // stepped.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  setAt(QSql::BeforeFirstRow);
  setActive(false);
  row_pending_ = false;
  done_ = false;
  rows_affected_ = 0;
  if (!BindValues()) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) {
    row_pending_ = true;
  } else if (rc == SQLITE_DONE) {
    done_ = true;
  } else {
    SetStatementError(QStringLiteral("Unable to execute statement"));
    sqlite3_reset(statement_);
    return false;
  }
  // sqlite3_changes() keeps the count of an earlier write, which a read-only statement must not
  // report as its own.
  if (!sqlite3_stmt_readonly(statement_)) rows_affected_ = sqlite3_changes(Connection());
  setSelect(sqlite3_column_count(statement_) > 0);
  setActive(true);
  return true;
}

bool CipherSqlResult::reset(const QString& query) { return prepare(query) && exec(); }

// With two rows, exec() reaches the first, call one only clears row_pending_, call two steps to
// the second and call three meets SQLITE_DONE. Without done_, a further step could start the
// statement again.
bool CipherSqlResult::Step() {
  if (!statement_ || done_) return false;
  if (row_pending_) {
    row_pending_ = false;
    return true;
  }
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  if (rc != SQLITE_DONE) SetStatementError(QStringLiteral("Unable to fetch row"));
  return false;
}

bool CipherSqlResult::fetchNext() {
  if (!Step()) return false;
  setAt(at() < 0 ? 0 : at() + 1);
  return true;
}

bool CipherSqlResult::fetchFirst() {
  if (at() != QSql::BeforeFirstRow) return false;  // rows are read forward only
  return fetchNext();
}

bool CipherSqlResult::fetch(int index) {
  // From row 2, fetch(5) steps three times, fetch(2) succeeds without a step and fetch(1) fails.
  if (index < 0 || (at() >= 0 && index < at())) return false;
  while (at() < index) {
    if (!fetchNext()) return false;
  }
  return at() == index;
}

bool CipherSqlResult::fetchLast() { return false; }  // the last row is gone once stepped past

QVariant CipherSqlResult::data(int index) {
  if (!statement_ || index < 0 || index >= sqlite3_column_count(statement_)) return QVariant();
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
      return QVariant(qlonglong(sqlite3_column_int64(statement_, index)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(statement_, index));
    case SQLITE_BLOB:
      return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, index)),
                        sqlite3_column_bytes(statement_, index));
    case SQLITE_NULL:
      // A null variant that still carries a type, matching what ColumnType() gives for NULL.
      return QVariant(QVariant::String);
    default:
      return QString(static_cast<const QChar*>(sqlite3_column_text16(statement_, index)),
                     sqlite3_column_bytes16(statement_, index) / int(sizeof(QChar)));
  }
}

bool CipherSqlResult::isNull(int index) {
  if (!statement_ || index < 0 || index >= sqlite3_column_count(statement_)) return true;
  return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

// Qt's value for an unknown size: SQLite cannot count the rows without stepping through them.
int CipherSqlResult::size() { return -1; }

int CipherSqlResult::numRowsAffected() { return rows_affected_; }

QSqlRecord CipherSqlResult::record() const {
  QSqlRecord fields;
  if (!statement_ || !isSelect()) return fields;
  for (int i = 0; i < sqlite3_column_count(statement_); ++i) {
    QSqlField field(QString::fromUtf8(sqlite3_column_name(statement_, i)),
                    ColumnType(statement_, i));
    fields.append(field);
  }
  return fields;
}

// The row id belongs to the connection, so an insert through another result of this driver changes
// it too.
QVariant CipherSqlResult::lastInsertId() const {
  sqlite3* connection = Connection();
  if (!connection) return QVariant();
  return QVariant(qlonglong(sqlite3_last_insert_rowid(connection)));
}

// Unlike Finalize(), this keeps the compiled statement: the reset ends its read, and exec() can
// run it again without prepare().
void CipherSqlResult::detachFromResultSet() {
  if (statement_) sqlite3_reset(statement_);
  row_pending_ = false;
  done_ = true;
}

}  // namespace com::quandrel::veltor::util
