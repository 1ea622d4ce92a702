#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

namespace com::quandrel::veltor::service {

// The native record of the user's consent. A scoped call that claims "auth" passes the
// registry only when the user really allowed it: the window's authorisation flow records a
// one-shot grant for the guarded call just before it replays it, or the user accepted the
// scope before and the decision is stored. Main thread.
class AuthorizeGrants {
 public:
  // Reads a stored decision of the settings table by its key; "accept" allows.
  using DecisionReader = std::function<QString(const QString& key)>;

  static AuthorizeGrants& GetInstance();

  // Called by the authorisation flow when the user allowed the call (api, callbackId),
  // right before the call is replayed with "auth".
  void Record(const QString& api, int64_t callback_id);
  // Whether a call that claims "auth" may run: takes its one-shot grant when there is one,
  // else asks for the stored decision on the scope.
  bool Honour(const QString& api, int64_t callback_id, const QString& scope);
  // The settings key of the stored decision: the applet id, ":authorize:" and the scope's
  // decision key.
  static QString DecisionKey(const QString& scope);

  // Replaces the reader of stored decisions (the settings table by default).
  void SetDecisionReader(DecisionReader reader);
  // Forgets every grant not taken yet (the applet is closing, or a test starts afresh).
  void Clear();

 private:
  AuthorizeGrants();

  QMutex mutex_;
  QSet<std::pair<QString, qint64>> grants_;
  DecisionReader read_decision_;
};

}  // namespace com::quandrel::veltor::service
