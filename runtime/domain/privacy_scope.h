#pragma once

#include <QString>

namespace com::quandrel::veltor::domain {

// What a permission scope means to the consent records: the purpose key read from the
// applet's privacy declaration, the text name of its title and type texts, and the key under
// which the user's decision is stored (several scopes share one decision).
struct PrivacyScope {
  QString purposeKey;
  QString textName;
  QString authorizeKey;
  // The user is asked at every use: a stored decision never answers for the scope.
  bool askedEveryTime = false;

  // The row of the scope; every member is empty for a scope the table does not list.
  // Names are compared exactly, with case.
  static PrivacyScope Find(const QString& scope);
};

}  // namespace com::quandrel::veltor::domain
