#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace com::quandrel::veltor::service {

// One statement of a repository: prepared on the default connection with every value bound
// as a positional parameter, never spliced into the text.
class SqlStatement {
 public:
  // How a failure is logged: the statement and the error text on two lines, or the error
  // text alone on one.
  enum class ErrorLog { kStatementAndError, kErrorOnly };

  SqlStatement(const char* text, ErrorLog log) : text_(QString::fromUtf8(text)), log_(log) {}

  // Prepares, binds and executes; false (after the error lines) when any step fails.
  bool Exec(std::initializer_list<QVariant> values);
  QSqlQuery& Query() { return query_; }

 private:
  QString text_;
  ErrorLog log_;
  QSqlQuery query_;
};

// The two log forms under short names, for the repositories' statements.
inline constexpr SqlStatement::ErrorLog kStatementAndError = SqlStatement::ErrorLog::kStatementAndError;
inline constexpr SqlStatement::ErrorLog kErrorOnly = SqlStatement::ErrorLog::kErrorOnly;

}  // namespace com::quandrel::veltor::service
