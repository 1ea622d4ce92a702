#pragma once

#include <QSqlResult>

struct sqlite3;
struct sqlite3_stmt;

namespace com::quandrel::veltor::util {

class CipherSqlDriver;

// One prepared statement of the SQLITECIPHER driver. Rows are read forward only,
// straight from the statement; positional placeholders are bound at exec().
class CipherSqlResult : public QSqlResult {
 public:
  explicit CipherSqlResult(const CipherSqlDriver* driver);
  ~CipherSqlResult() override;

  // Drops the statement; called by the driver before its connection closes.
  void Finalize();

 protected:
  bool prepare(const QString& query) override;
  bool exec() override;
  bool reset(const QString& query) override;
  QVariant data(int index) override;
  bool isNull(int index) override;
  bool fetch(int index) override;
  bool fetchNext() override;
  bool fetchFirst() override;
  bool fetchLast() override;
  int size() override;
  int numRowsAffected() override;
  QSqlRecord record() const override;
  QVariant lastInsertId() const override;
  void detachFromResultSet() override;

 private:
  sqlite3* Connection() const;  // null once the driver is closed or gone
  bool BindValues();
  bool BindOne(int position, const QVariant& value);
  bool Step();
  void SetStatementError(const QString& text);

  const CipherSqlDriver* owner_;
  sqlite3_stmt* statement_ = nullptr;
  bool row_pending_ = false;  // exec() already stepped onto the first row
  bool done_ = false;
  int rows_affected_ = 0;
};

}  // namespace com::quandrel::veltor::util
