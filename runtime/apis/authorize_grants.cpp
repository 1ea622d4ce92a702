/*
 * Decides whether a call that claims consent may run. Record stores a grant, and Honour spends it
 * or else falls back to the stored decision.
 */
#include "apis/authorize_grants.h"

#include <QMutexLocker>

#include "app/veltor_service.h"
#include "domain/privacy_scope.h"
#include "storage/settings_repository.h"

namespace com::quandrel::veltor::service {

AuthorizeGrants& AuthorizeGrants::GetInstance() {
  static AuthorizeGrants instance;
  return instance;
}

AuthorizeGrants::AuthorizeGrants()
    : read_decision_([](const QString& key) {
        return SettingsRepository::GetByAppstore(QString::fromLatin1(SettingsRepository::kAllScope), key);
      }) {}

void AuthorizeGrants::Record(int64_t view_id, const QString& api, int64_t callback_id) {
  QMutexLocker lock(&mutex_);
  // Recording the same call twice before it is replayed leaves one grant, since this is a set.
  grants_.insert({view_id, api, callback_id});
}

bool AuthorizeGrants::Honour(int64_t view_id, const QString& api, int64_t callback_id, const QString& scope) {
  DecisionReader reader;
  {
    QMutexLocker lock(&mutex_);
    // Removal is both test and use, so a second replay finds no grant.
    if (grants_.remove({view_id, api, callback_id})) return true;
    // Copied so that the reader runs outside the lock.
    reader = read_decision_;
  }
  if (domain::PrivacyScope::Find(scope).askedEveryTime) return false;
  const QString key = DecisionKey(scope);
  // Only the exact text "accept" allows; a missing decision refuses.
  return !key.isEmpty() && reader && reader(key) == QLatin1String("accept");
}

QString AuthorizeGrants::DecisionKey(const QString& scope) {
  const QString authorize_key = domain::PrivacyScope::Find(scope).authorizeKey;
  const QString app_id = VelTorService::GetInstance().GetConfig().app_id_;
  // A scope without a decision key has no stored decision.
  if (authorize_key.isEmpty() || app_id.isEmpty()) return QString();
  // Applet "a1" and decision key "k" give "a1:authorize:k", so applets do not share decisions.
  return app_id + QStringLiteral(":authorize:") + authorize_key;
}

void AuthorizeGrants::SetDecisionReader(DecisionReader reader) {
  QMutexLocker lock(&mutex_);
  read_decision_ = std::move(reader);
}

void AuthorizeGrants::Clear() {
  QMutexLocker lock(&mutex_);
  grants_.clear();
}

}  // namespace com::quandrel::veltor::service
