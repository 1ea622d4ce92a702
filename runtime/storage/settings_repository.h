#pragma once

#include <QString>

namespace com::quandrel::veltor::service {

// Table settings: small named values per scope. The scope is the configuration's domain
// hash for what belongs to one server, or "all" for the user's decisions about applets
// (authorisation, privacy). At most one row per (scope, key).
class SettingsRepository {
 public:
  static constexpr char kAllScope[] = "all";

  static bool CountByAppstore(const QString& scope, const QString& key);
  static QString GetByAppstore(const QString& scope, const QString& key);
  // Updates the row when it exists, else inserts it; true when the write succeeded.
  static bool SetByAppstore(const QString& scope, const QString& key, const QString& value);
  // Removes the row; true when the statement ran (also when there was no row).
  static bool DeleteByAppstore(const QString& scope, const QString& key);

  // The same under the domain hash.
  static bool Exists(const QString& key);
  static QString Get(const QString& key);
  static bool Set(const QString& key, const QString& value);

  // Removes the applet's ":authorize:" rows in every scope. The applet id is matched
  // literally: "%" and "_" in it are no wildcards.
  static bool DeleteAuthorizeSettings(const QString& app_id);

 private:
  static QString DomainScope();
};

}  // namespace com::quandrel::veltor::service
