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
// one-shot grant for the guarded call just before it replays it in the view that made it, or
// the user accepted the scope before and the decision is stored. A scope whose user is asked
// at every use counts only the one-shot grant. Grants are kept per view: every view numbers
// its calls on its own. Main thread.
class AuthorizeGrants {
 public:
  // Reads a stored decision of the settings table by its key; "accept" allows.
  using DecisionReader = std::function<QString(const QString& key)>;

  static AuthorizeGrants& GetInstance();

  // Called by the authorisation flow when the user allowed the call (api, callbackId) of the
  // view, right before the call is replayed there with "auth".
  void Record(int64_t view_id, const QString& api, int64_t callback_id);
  // Whether a call of the view that claims "auth" may run: takes its one-shot grant when
  // there is one, else asks for the stored decision on the scope (never for a scope that is
  // asked every time).
  bool Honour(int64_t view_id, const QString& api, int64_t callback_id, const QString& scope);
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
  struct Grant {
    qint64 view_id;
    QString api;
    qint64 callback_id;
    bool operator==(const Grant& other) const {
      return view_id == other.view_id && api == other.api && callback_id == other.callback_id;
    }
  };
  friend uint qHash(const Grant& grant, uint seed) {
    return qHash(grant.api, seed) ^ qHash(grant.view_id, seed) ^ qHash(grant.callback_id, seed + 1);
  }

  QSet<Grant> grants_;
  DecisionReader read_decision_;
};

}  // namespace com::quandrel::veltor::service
