/*
 * Prepares the text, binds the values to its placeholders in the order given and runs it, logging
 * any failure.
 */
#include "storage/sql_statement.h"

#include <QSqlError>

#include "domain/log_category.h"

namespace com::quandrel::veltor::service {

bool SqlStatement::Exec(std::initializer_list<QVariant> values) {
  bool ok = query_.prepare(text_);
  if (ok) {
    for (const QVariant& value : values) query_.addBindValue(value);
    ok = query_.exec();
  }
  if (ok) return true;
  // The logged text holds placeholders, not the bound values.
  if (log_ == ErrorLog::kStatementAndError) VT_LOG(Error).noquote() << "sql error:" << text_;
  VT_LOG(Error).noquote() << query_.lastError().text();
  return false;
}

}  // namespace com::quandrel::veltor::service
