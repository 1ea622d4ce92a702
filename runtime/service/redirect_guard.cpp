/*
 * Judges each redirect of a network reply by scheme, then by the installed check, then by the pin
 * guard, and lets it go on by emitting redirectAllowed. PrepareRequest must be applied before the
 * request is sent, since its policy makes the reply wait for that signal; Attach then ties a guard
 * to the reply. The address check is one static value shared by all guards and read anew at each
 * redirect.
 */
#include "service/redirect_guard.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "domain/log_category.h"
#include "service/pin_guard.h"

namespace com::quandrel::veltor::service {

namespace {

RedirectGuard::AddressCheck& InstalledCheck() {
  static RedirectGuard::AddressCheck check;
  return check;
}

bool HasTls(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

}  // namespace

void RedirectGuard::SetAddressCheck(AddressCheck check) { InstalledCheck() = std::move(check); }

void RedirectGuard::PrepareRequest(QNetworkRequest& request) {
  // Followed on its own, the stack would send the next request before any signal of ours
  // could stop it.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

RedirectGuard::RedirectGuard(QNetworkReply* reply, const QUrl& url, std::shared_ptr<PinGuard> pin)
    : reply_(reply), url_(url), pin_(std::move(pin)) {}

std::shared_ptr<RedirectGuard> RedirectGuard::Attach(QNetworkReply* reply, const QUrl& url,
                                                     std::shared_ptr<PinGuard> pin) {
  std::shared_ptr<RedirectGuard> guard(new RedirectGuard(reply, url, std::move(pin)));
  QObject::connect(
      reply, &QNetworkReply::redirected, reply, [guard](const QUrl& target) { guard->OnRedirected(target); },
      Qt::DirectConnection);
  return guard;
}

void RedirectGuard::OnRedirected(const QUrl& target) {
  if (!refusal_.isEmpty() || !reply_) return;
  const QUrl next = url_.resolved(target);
  const bool leaves_tls = HasTls(url_) && !HasTls(next);
  // Moved on before the checks, so that Refuse logs the new address and a later relative target is
  // resolved against this hop: "/b" keeps the scheme and host reached here, not those of the first
  // request.
  url_ = next;
  if (leaves_tls) return Refuse(QStringLiteral("redirect from https to http refused"));
  if (const AddressCheck& check = InstalledCheck()) {
    const QString reason = check(next);
    if (!reason.isEmpty()) return Refuse(reason);
  }
  if (pin_ && !pin_->AllowsRedirect(next)) return;
  emit reply_->redirectAllowed();
}

void RedirectGuard::Refuse(const QString& reason) {
  VT_LOG(Error).noquote() << "redirect to " << url_.toString() << " refused: " << reason;
  refusal_ = reason;
  if (reply_ && reply_->isRunning()) reply_->abort();
}

}  // namespace com::quandrel::veltor::service
