/*
 * Keeps the certificate records fetched for each group and checks server certificates against
 * them. A fetch ends in OnGetDomainCrtDone or OnGetDomainCrtFailed, which records the outcome and
 * settles the callers parked by AwaitList; a timer settles those left waiting too long.
 * CheckCertificate then finds the record for the URL's host and compares certificates through
 * PinnedMatches. A group is either listed or failed, not both, and each waiter is answered once.
 */
#include "service/domain_crt_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/invoke_on_main_thread.h"
#include "domain/log_category.h"
#include "veltor_sdkcore_runtime.h"

namespace com::quandrel::veltor::service {

// Shared by the group's waiting list and the queued answer; whichever of fetch and timer comes
// first sets settled, and the other then leaves it alone.
struct DomainCrtService::Waiter {
  ListCallback done;
  bool settled = false;
};

namespace {

// The pinned certificate of a record: sealed hexadecimal DER. A text that does not open
// gives a null certificate, which has no validity period and never matches.
QSslCertificate OpenPinned(const QString& sealed) {
  const QByteArray input = sealed.toUtf8();
  if (input.isEmpty()) return QSslCertificate();
  QByteArray out(input.size() * 2 + 100, '\0');
  // Goes in as the buffer's capacity and is read afterwards as the length of the decoded text.
  auto length = static_cast<uint32_t>(out.size());
  if (vt_sdkcore_decode(input.constData(), static_cast<uint32_t>(input.size()), out.data(), &length) != 0) {
    return QSslCertificate();
  }
  // QByteArray::fromHex skips characters that are not hex digits.
  const QByteArray der = QByteArray::fromHex(out.left(static_cast<int>(length)));
  return der.isEmpty() ? QSslCertificate() : QSslCertificate(der, QSsl::Der);
}

}  // namespace

DomainCrtService& DomainCrtService::GetInstance() {
  static DomainCrtService instance;
  return instance;
}

DomainCrtService::DomainCrtService() {
  qRegisterMetaType<api::DomainCrtList>();
  // The timers of AwaitList need a thread with an event loop, and the first caller may be on some
  // other thread.
  if (QCoreApplication::instance() != nullptr) moveToThread(QCoreApplication::instance()->thread());
}

// Splits without validating, and parts not present stay empty. "host:8443/a?k=1" gives host
// "host", port "8443", path "/a" and query "?k=1"; the scheme is empty because "://" does not
// follow the first colon.
DomainCrtService::UrlParts DomainCrtService::SplitUrl(const QByteArray& url) {
  UrlParts parts;
  if (url.isEmpty()) return parts;
  const int end = url.size();
  const int query = url.indexOf('?') < 0 ? end : url.indexOf('?');
  const int colon = url.indexOf(':');
  int authority = 0;
  if (colon >= 0 && end - colon >= 4 && url.mid(colon, 3) == "://") {
    parts.scheme = url.left(colon);
    authority = colon + 3;
  }
  const int slash = url.indexOf('/', authority);
  const int authority_end = slash >= 0 ? slash : query;
  const QByteArray host_port = url.mid(authority, qMax(0, authority_end - authority));
  const int port_colon = host_port.indexOf(':');
  parts.host = port_colon >= 0 ? host_port.left(port_colon) : host_port;
  if (port_colon >= 0) parts.port = host_port.mid(port_colon + 1);
  if (slash >= 0) parts.path = url.mid(slash, qMax(0, query - slash));
  if (query < end) parts.query = url.mid(query);
  return parts;
}

bool DomainCrtService::PinnedMatches(const api::DomainCrt& record, const QSslCertificate& server_certificate) {
  const QSslCertificate pinned = OpenPinned(record.crt);
  if (pinned.isNull()) return false;
  const QDateTime now = QDateTime::currentDateTime();
  // Both validity bounds are strict, and the whole certificate must be equal, not just its key or
  // issuer.
  return now < pinned.expiryDate() && pinned.effectiveDate() < now && pinned == server_certificate;
}

bool DomainCrtService::CheckCertificate(const QSslCertificate& server_certificate, const QString& group_id,
                                        const QUrl& url, bool list_required) const {
  const auto list = crt_lists_.find(group_id);
  // With no list for the group, the caller's list_required alone decides.
  if (list == crt_lists_.end()) return !list_required;
  // The host the connection goes to, as the HTTP stack names it.
  const QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  const api::DomainCrtList records = *list;
  for (const auto& record : records) {
    const QByteArray record_host = SplitUrl(record.domain.toUtf8()).host;
    VT_LOG(Debug).noquote() << "in host: " << QString::fromUtf8(host) << " url_crt: " << QString::fromUtf8(record_host);
    // The first record with this host decides; later ones for the same host are not consulted.
    if (record_host != host) continue;
    // A record marked expired or without a certificate pins nothing, so the host passes without
    // comparison, as does a host that has no record at all.
    if (record.expired || record.crt.isEmpty()) return true;
    return PinnedMatches(record, server_certificate);
  }
  return true;
}

void DomainCrtService::OnGetDomainCrtDone(QString group_id, api::DomainCrtList domain_crts) {
  crt_lists_.insert(group_id, std::move(domain_crts));
  // A late success lifts an earlier failure, so AwaitList answers true from then on.
  failed_groups_.remove(group_id);
  Settle(group_id, true);
}

void DomainCrtService::OnGetDomainCrtFailed(QString group_id) {
  // A failed refresh does not displace a list already held.
  if (crt_lists_.contains(group_id)) return;
  VT_LOG(Warning).noquote() << "domain certificates of the group could not be fetched; its requests are refused";
  failed_groups_.insert(group_id);
  Settle(group_id, false);
}

void DomainCrtService::AwaitList(const QString& group_id, ListCallback done) {
  // A failed group is answered false at once instead of waiting again, until a later fetch
  // succeeds.
  if (HasList(group_id) || ListFailed(group_id)) {
    const bool ready = HasList(group_id);
    util::InvokeOnMainThread([done = std::move(done), ready] { done(ready); });
    return;
  }
  auto waiter = std::make_shared<Waiter>();
  waiter->done = std::move(done);
  waiters_[group_id].push_back(waiter);
  // The timer holds only a weak reference, so a waiter already answered and released is not kept
  // alive until the timeout.
  QTimer::singleShot(list_wait_ms_, this, [this, group_id, weak = std::weak_ptr<Waiter>(waiter)] {
    const auto expired = weak.lock();
    if (!expired || expired->settled) return;
    expired->settled = true;
    auto& list = waiters_[group_id];
    list.erase(std::remove(list.begin(), list.end(), expired), list.end());
    VT_LOG(Warning).noquote() << "no domain certificates arrived in time; the request is refused";
    expired->done(false);
  });
}

void DomainCrtService::Settle(const QString& group_id, bool list_ready) {
  // Taking the list out of the map first means a callback that calls AwaitList again cannot change
  // the list being walked.
  const auto waiting = waiters_.take(group_id);
  for (const auto& waiter : waiting) {
    if (waiter->settled) continue;
    waiter->settled = true;
    util::InvokeOnMainThread([waiter, list_ready] { waiter->done(list_ready); });
  }
}

}  // namespace com::quandrel::veltor::service
