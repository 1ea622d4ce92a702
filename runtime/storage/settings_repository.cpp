/*
 * Stores and reads text values addressed by scope and key, one SQL statement per step. Exists, Get
 * and Set fill in the domain hash and forward to the ByAppstore functions, so both groups work on
 * the same rows. DeleteAuthorizeSettings alone ignores the scope and selects by key pattern.
 */
#include "storage/settings_repository.h"

#include "app/veltor_service.h"
#include "storage/sql_statement.h"

namespace com::quandrel::veltor::service {

namespace {

// A LIKE pattern that matches text literally.
QString EscapeLike(QString text) {
  // The backslash goes first; otherwise the ones added for "%" and "_" would be doubled and stop
  // escaping.
  text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  text.replace(QLatin1Char('%'), QLatin1String("\\%"));
  text.replace(QLatin1Char('_'), QLatin1String("\\_"));
  return text;
}

}  // namespace

QString SettingsRepository::DomainScope() {
  return VelTorService::GetInstance().GetConfig().domain_md5_;
}

bool SettingsRepository::CountByAppstore(const QString& scope, const QString& key) {
  SqlStatement count("SELECT count(1) FROM settings WHERE appstore = ? AND key = ?",
                     kStatementAndError);
  return count.Exec({scope, key}) && count.Query().next() && count.Query().value(0).toInt() >= 1;
}

QString SettingsRepository::GetByAppstore(const QString& scope, const QString& key) {
  SqlStatement select("SELECT value FROM settings WHERE appstore = ? AND key = ?",
                      kStatementAndError);
  // A missing row and a failed query both give a null string.
  if (!select.Exec({scope, key}) || !select.Query().next()) return QString();
  return select.Query().value(0).toString();
}

bool SettingsRepository::SetByAppstore(const QString& scope, const QString& key,
                                       const QString& value) {
  // The row is looked up first because an UPDATE that matches no row still succeeds and would
  // store nothing, while a plain INSERT could add a second row for the key.
  if (CountByAppstore(scope, key)) {
    return SqlStatement("UPDATE settings SET value = ? WHERE appstore = ? AND key = ?",
                        kStatementAndError)
        .Exec({value, scope, key});
  }
  return SqlStatement("INSERT INTO settings (appstore, key, value) VALUES (?, ?, ?)",
                      kStatementAndError)
      .Exec({scope, key, value});
}

bool SettingsRepository::DeleteByAppstore(const QString& scope, const QString& key) {
  return SqlStatement("DELETE FROM settings WHERE appstore = ? AND key = ?", kStatementAndError).Exec({scope, key});
}

bool SettingsRepository::Exists(const QString& key) { return CountByAppstore(DomainScope(), key); }

QString SettingsRepository::Get(const QString& key) { return GetByAppstore(DomainScope(), key); }

bool SettingsRepository::Set(const QString& key, const QString& value) {
  return SetByAppstore(DomainScope(), key, value);
}

bool SettingsRepository::DeleteAuthorizeSettings(const QString& app_id) {
  // For the id "a_1" the pattern matches "a_1:authorize:x" but not "ab1:authorize:x".
  return SqlStatement("DELETE FROM settings WHERE key LIKE ? ESCAPE '\\'", kStatementAndError)
      .Exec({EscapeLike(app_id) + QStringLiteral(":authorize:%")});
}

}  // namespace com::quandrel::veltor::service
