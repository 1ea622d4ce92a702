#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "api/domain_crt.h"

namespace com::quandrel::veltor::service {

// The pinned certificates of the applet groups, as the platform server publishes them, and
// the check that the request tasks run against the certificate a server presented. A group
// of an applet that asks for pinning fails closed: until its list is stored its tasks wait
// (bounded), and after a failed fetch they are refused. Main thread only.
class DomainCrtService : public QObject {
  Q_OBJECT

 public:
  struct UrlParts {
    QByteArray query;
    QByteArray path;
    QByteArray scheme;
    QByteArray host;
    QByteArray port;
  };
  // Answer of a wait for a group's list: true once it is stored, false when its fetch
  // failed or the wait ran out.
  using ListCallback = std::function<void(bool list_ready)>;

  static constexpr int kListWaitMs = 30000;

  static DomainCrtService& GetInstance();

  // Scheme, host, port, path and query of a URL-like text, split by bytes (no decoding).
  static UrlParts SplitUrl(const QByteArray& url);

  // Whether a connection to the URL's host that presented server_certificate (null without
  // TLS) may go on. The first record of the group's list whose domain names that host
  // (compared byte for byte) decides: an expired record or one without a certificate lets
  // it pass, else the pinned certificate must be inside its validity period and equal the
  // presented one. No record for the host: it passes. Without a list for the group it
  // passes, unless list_required (the applet asks for pinning), when it fails.
  bool CheckCertificate(const QSslCertificate& server_certificate, const QString& group_id, const QUrl& url,
                        bool list_required = false) const;

  bool HasList(const QString& group_id) const { return crt_lists_.contains(group_id); }
  bool ListFailed(const QString& group_id) const { return failed_groups_.contains(group_id); }
  // Calls done on a later pass of the main loop once the group's list is stored (true) or
  // its fetch failed (false), at the latest after the wait limit (false). Immediately when
  // either is already known.
  void AwaitList(const QString& group_id, ListCallback done);
  // The bound of AwaitList; tests shorten it.
  void SetListWaitMs(int wait_ms) { list_wait_ms_ = wait_ms; }

 public slots:
  // Stores the group's list, replacing an earlier one; an empty list is a list too.
  void OnGetDomainCrtDone(QString group_id, com::quandrel::veltor::api::DomainCrtList domain_crts);
  // The group's list could not be fetched: its waiting tasks are refused, and so are later
  // ones of an applet that asks for pinning, until a list arrives. A list already stored
  // stays in force.
  void OnGetDomainCrtFailed(QString group_id);

 private:
  struct Waiter;

  DomainCrtService();
  void Settle(const QString& group_id, bool list_ready);
  static bool PinnedMatches(const api::DomainCrt& record, const QSslCertificate& server_certificate);

  QHash<QString, api::DomainCrtList> crt_lists_;
  QSet<QString> failed_groups_;
  QHash<QString, std::vector<std::shared_ptr<Waiter>>> waiters_;
  int list_wait_ms_ = kListWaitMs;
};

}  // namespace com::quandrel::veltor::service
