/*
 * Ties the certificate check of a network reply to the moments at which its target host is known
 * or changes. The handshake signal, a redirect and the handlers' own Check all lead to CheckWith,
 * which asks DomainCrtService and records the outcome. A pass lasts until the next redirect, a
 * refusal for good.
 */
#include "service/pin_guard.h"

#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "domain/log_category.h"
#include "service/domain_crt_service.h"

namespace com::quandrel::veltor::service {

namespace {

bool HasTls(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

}  // namespace

PinGuard::PinGuard(QNetworkReply* reply, const QString& group_id, bool list_required, const QUrl& url)
    : reply_(reply), group_id_(group_id), list_required_(list_required), url_(url) {}

std::shared_ptr<PinGuard> PinGuard::Attach(QNetworkReply* reply, const QString& group_id, bool list_required,
                                           const QUrl& url) {
  // The constructor is private, so std::make_shared cannot be used here.
  std::shared_ptr<PinGuard> guard(new PinGuard(reply, group_id, list_required, url));
  // The HTTP thread waits for this handler before it writes the request on the new
  // connection, so an abort here sends nothing.
  QObject::connect(
      reply, &QNetworkReply::encrypted, reply,
      [guard] {
        if (guard->reply_) guard->CheckWith(guard->reply_->sslConfiguration().peerCertificate());
      },
      Qt::DirectConnection);
  return guard;
}

bool PinGuard::AllowsRedirect(const QUrl& next) {
  if (refused_) return false;
  // The new URL is stored first because CheckWith judges against url_. The earlier pass is cleared
  // since it belonged to the previous host.
  url_ = next;
  passed_ = false;
  return HasTls(url_) || CheckWith(QSslCertificate());
}

bool PinGuard::Check() {
  if (refused_ || !reply_) return false;
  // A pass from the handshake is reused here. On a reused connection no handshake took place, so
  // the check runs now.
  if (passed_) return true;
  return CheckWith(HasTls(url_) ? reply_->sslConfiguration().peerCertificate() : QSslCertificate());
}

bool PinGuard::CheckWith(const QSslCertificate& certificate) {
  if (refused_) return false;
  if (DomainCrtService::GetInstance().CheckCertificate(certificate, group_id_, url_, list_required_)) {
    passed_ = true;
    return true;
  }
  // Set before the abort, which can run the reply's finished handlers at once: a Check() made from
  // there then returns false without a second check or log line.
  refused_ = true;
  VT_LOG(Error).noquote() << "pinned certificate check failed for host " << url_.host();
  if (reply_ && reply_->isRunning()) reply_->abort();
  return false;
}

}  // namespace com::quandrel::veltor::service
