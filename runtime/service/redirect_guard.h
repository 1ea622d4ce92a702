#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace com::quandrel::veltor::service {

class PinGuard;

// Decides each redirect of an HTTP task before the stack follows it, so that a listed host
// cannot send the applet's request on to a host its lists refuse. A redirect from https to
// http is refused (what the stack refuses by itself when it follows on its own); then the
// installed address check and the reply's pinned-certificate guard must let the next URL
// through. A refused redirect aborts the reply before anything is sent to the next host;
// the task answers with refusal() as a failure.
class RedirectGuard {
 public:
  // The reason to refuse an address, empty when it may be fetched.
  using AddressCheck = std::function<QString(const QUrl& url)>;

  // The program installs the applet's domain lists at start; without a check only the
  // scheme and pinning rules apply. Main thread.
  static void SetAddressCheck(AddressCheck check);

  // Before sending: the stack waits for the guard's word at each redirect.
  static void PrepareRequest(QNetworkRequest& request);
  // Connects the guard to the reply's redirect signal; the reply's connection keeps it alive.
  static std::shared_ptr<RedirectGuard> Attach(QNetworkReply* reply, const QUrl& url, std::shared_ptr<PinGuard> pin);

  // Why a redirect was refused; empty while none was (a refusal of the pinning guard is
  // that guard's: the task ends cancelled).
  const QString& refusal() const { return refusal_; }

 private:
  RedirectGuard(QNetworkReply* reply, const QUrl& url, std::shared_ptr<PinGuard> pin);
  void OnRedirected(const QUrl& target);
  void Refuse(const QString& reason);

  QPointer<QNetworkReply> reply_;
  QUrl url_;
  std::shared_ptr<PinGuard> pin_;
  QString refusal_;
};

}  // namespace com::quandrel::veltor::service
