#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;
class QNetworkRequest;
class QSslCertificate;

namespace com::quandrel::veltor::service {

// Runs the pinned-certificate check of one reply against the host the HTTP stack connects
// to: the request's URL, then each followed redirect's. It checks when a new TLS connection
// has finished its handshake (before any request byte is written on it), when a redirect
// leads to a URL without TLS, and, for a reused connection, before the response headers
// are reported. A failed check aborts the reply.
class PinGuard {
 public:
  // Before sending: a request that starts without TLS, for a group with pinned hosts, has
  // each of its redirects confirmed by the guard, so that one that leads to a pinned host
  // without TLS is never sent (the HTTP stack would send it before any signal could stop it).
  static void PrepareRequest(QNetworkRequest& request, const QString& group_id);

  // Connects the guard to the reply's handshake and redirect signals; the reply's
  // connections keep it alive.
  static std::shared_ptr<PinGuard> Attach(QNetworkReply* reply, const QString& group_id, bool list_required,
                                          const QUrl& url);

  // The check with the certificate of the reply's current connection (none without TLS);
  // false, after aborting the reply, when it fails. Handlers call it before they report or
  // store anything; it runs once per host the reply goes to.
  bool Check();
  bool refused() const { return refused_; }

 private:
  PinGuard(QNetworkReply* reply, const QString& group_id, bool list_required, const QUrl& url);
  bool CheckWith(const QSslCertificate& certificate);
  void OnRedirected(const QUrl& target);

  QPointer<QNetworkReply> reply_;
  QString group_id_;
  bool list_required_;
  QUrl url_;
  bool refused_ = false;
  bool passed_ = false;  // for the current URL
  bool confirms_redirects_ = false;
};

}  // namespace com::quandrel::veltor::service
