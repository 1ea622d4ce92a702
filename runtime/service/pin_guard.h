#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;
class QSslCertificate;

namespace com::quandrel::veltor::service {

// Runs the pinned-certificate check of one reply against the host the HTTP stack connects
// to: the request's URL, then each followed redirect's. It checks when a new TLS connection
// has finished its handshake (before any request byte is written on it), when a redirect
// leads to a URL without TLS (before the stack follows it), and, for a reused connection,
// before the response headers are reported. A failed check aborts the reply.
class PinGuard {
 public:
  // Connects the guard to the reply's handshake signal; the reply's connection keeps it
  // alive. Redirects reach it through the reply's RedirectGuard (AllowsRedirect).
  static std::shared_ptr<PinGuard> Attach(QNetworkReply* reply, const QString& group_id, bool list_required,
                                          const QUrl& url);

  // The check with the certificate of the reply's current connection (none without TLS);
  // false, after aborting the reply, when it fails. Handlers call it before they report or
  // store anything; it runs once per host the reply goes to.
  bool Check();
  // The reply is about to follow a redirect to `next`: a URL without TLS is checked at once
  // (nothing has been sent to it yet), one with TLS when its handshake ends. False, after
  // aborting the reply, when the check fails.
  bool AllowsRedirect(const QUrl& next);
  bool refused() const { return refused_; }

 private:
  PinGuard(QNetworkReply* reply, const QString& group_id, bool list_required, const QUrl& url);
  bool CheckWith(const QSslCertificate& certificate);

  QPointer<QNetworkReply> reply_;
  QString group_id_;
  bool list_required_;
  QUrl url_;
  bool refused_ = false;
  bool passed_ = false;  // for the current URL
};

}  // namespace com::quandrel::veltor::service
