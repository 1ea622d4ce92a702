// The client, the request builder, the time-out rule, the task table and the pinning gate
// that the request, download and upload tasks share.
#include "service/request_service.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>

#include <utility>

#include "api/network_proxy.h"
#include "app/header_rules.h"
#include "app/invoke_on_main_thread.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/domain_crt_service.h"
#include "service/network_timeouts.h"
#include "service/request_task_states.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;
using util::ApiResult;

// Moves each script call to the main thread and holds what its task shares with the others there.
// The task body checks the params, builds a request and gives SendWhenPinned a function that sends
// it; that runs at once, after the group's pin list has arrived, or not at all. A task with an id
// is found in waiting_ during such a wait and in tasks_ once AddTask has its reply, both under
// mutex_. Its handlers answer once and finish with EndTask, which releases the reply.
RequestService& RequestService::GetInstance() {
  static RequestService instance;
  return instance;
}

// The first caller of GetInstance may be on another thread, so the object moves to the main
// thread, where the tasks run. The client has no parent and does not follow it, hence its own
// move. QCoreApplication must exist by then.
RequestService::RequestService() : manager_(new QNetworkAccessManager()) {
  QThread* main_thread = QCoreApplication::instance()->thread();
  moveToThread(main_thread);
  manager_->moveToThread(main_thread);
  ApplyProxy();
  connect(manager_, &QNetworkAccessManager::sslErrors, this, &RequestService::OnSslErrors);
}

void RequestService::ApplyProxy() {
  const auto& config = VelTorService::GetInstance().GetConfig();
  const QNetworkProxy proxy = api::NetworkProxyFromSettings(config.GetNetProxy(), config.GetNetProxySettings());
  VT_LOG(Debug).noquote() << "proxy type: " << static_cast<int>(proxy.type());
  manager_->setProxy(proxy);
}

RequestService::~RequestService() {
  VT_LOG(Debug).noquote() << "RequestService::~ ";
  tasks_.clear();
  delete manager_;
}

// ---- entry points

void RequestService::Request(const Json& params, const QString& certificate_key, util::ApiCallbacks callbacks) {
  Request(params, certificate_key, std::make_shared<util::ApiCallbacks>(std::move(callbacks)));
}

void RequestService::Download(const Json& params, const domain::Applet& applet, util::ApiCallbacks callbacks) {
  Download(params, applet, std::make_shared<util::ApiCallbacks>(std::move(callbacks)));
}

void RequestService::Upload(const Json& params, util::ApiCallbacks callbacks) {
  Upload(params, std::make_shared<util::ApiCallbacks>(std::move(callbacks)));
}

void RequestService::Request(const Json& params, const QString& certificate_key, Callbacks callbacks) {
  // Captured by value, because the caller's references may be gone when the main thread runs the
  // task.
  util::InvokeOnMainThread([this, params, certificate_key, callbacks] { RequestTask(params, certificate_key, callbacks); });
}

void RequestService::Download(const Json& params, const domain::Applet& applet, Callbacks callbacks) {
  util::InvokeOnMainThread([this, params, applet, callbacks] { DownloadTask(params, applet, callbacks); });
}

void RequestService::Upload(const Json& params, Callbacks callbacks) {
  util::InvokeOnMainThread([this, params, callbacks] { UploadTask(params, callbacks); });
}

// An empty id does nothing: neither table takes an entry under one.
void RequestService::TaskAbort(const Json& params) { RemoveTask(JsonUtil::GetQString(params, "taskId"), true); }

ApiResult RequestService::GetNetworkType(const Json&) const {
  return ApiResult::Success(Json{{"networkType", "wifi"}, {"signalStrength", 100}, {"hasSystemProxy", false}});
}

// ---- shared operations

QNetworkRequest RequestService::BuildNetworkRequest(const Json& params) {
  QNetworkRequest request;
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Set before the script's members so that they can replace it: a "content-type" member of
  // "text/plain" takes the place of application/json.
  request.setRawHeader("Content-Type", "application/json");
  const Json header = JsonUtil::GetValue(params, "header");
  if (header.is_object()) {
    for (auto it = header.begin(); it != header.end(); ++it) {
      request.setRawHeader(QByteArray::fromStdString(it.key()), HeaderRules::ValueOf(it.value()));
    }
  }
  // Parsed in the same mode as in IsWebAddress, so the address that was checked is the one
  // requested.
  request.setUrl(QUrl(JsonUtil::GetQString(params, "url"), QUrl::TolerantMode));
  return request;
}

bool RequestService::IsWebAddress(const Json& params) {
  const QUrl url(JsonUtil::GetQString(params, "url"), QUrl::TolerantMode);
  const QString scheme = url.scheme();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void RequestService::ApplyTimeout(QNetworkRequest& request, const Json& params, int32_t app_json_ms) {
  const int timeout = NetworkTimeouts::Http(params, app_json_ms);
  // Zero or less sets no limit. When a limit runs out, Qt aborts the reply with
  // OperationCanceledError, so the finish handlers see a cancel.
  if (timeout > 0) request.setTransferTimeout(timeout);
}

void RequestService::RemoveTask(const QString& task_id, bool abort) {
  util::InvokeOnMainThread([this, task_id, abort] {
    QMutexLocker lock(&mutex_);
    const auto waiting = waiting_.find(task_id);
    if (abort && waiting != waiting_.end()) {
      // Not sent yet: it ends here, as an aborted task does.
      const auto task = waiting.value();
      // The local copy keeps the record alive past the erase. Its flag then stops the list
      // callback in SendWhenPinned, which holds the same record and may still be called.
      waiting_.erase(waiting);
      task->cancelled = true;
      task->cancel();
      return;
    }
    const auto entry = tasks_.find(task_id);
    if (entry == tasks_.end() || entry.value() == nullptr) return;
    QNetworkReply* reply = entry.value();
    // Taken out before the abort, because abort emits finished before it returns and so runs the
    // task's finish handler.
    tasks_.erase(entry);
    if (abort) reply->abort();
    reply->deleteLater();
  });
}

void RequestService::AddTask(const QString& task_id, QNetworkReply* reply) {
  if (task_id.isEmpty()) return;
  QMutexLocker lock(&mutex_);
  // A second task with the same id takes over the entry; the first runs on, but taskAbort no
  // longer reaches it.
  tasks_.insert(task_id, reply);
}

void RequestService::EndTask(const QString& task_id, QNetworkReply* reply) {
  // The QPointer turns null if the reply is destroyed before this runs, for example after
  // RemoveTask has released it.
  util::InvokeOnMainThread([this, task_id, reply = QPointer<QNetworkReply>(reply)] {
    QMutexLocker lock(&mutex_);
    if (!task_id.isEmpty() && reply != nullptr) {
      const auto entry = tasks_.find(task_id);
      // If tasks A and B both started under id "7", the entry names B. The end of A must leave it,
      // or B could no longer be aborted.
      if (entry != tasks_.end() && entry.value() == reply) tasks_.erase(entry);
    }
    if (reply != nullptr) reply->deleteLater();
  });
}

void RequestService::Answer(const Callbacks& callbacks, const ApiResult& result) {
  // Handed over as an rvalue out of the object that all holders share, so a task must answer only
  // once. A null pointer drops the result.
  if (callbacks) util::ApiCallbacks::Invoke(result, std::move(*callbacks));
}

void RequestService::AnswerCancelled(const Callbacks& callbacks, const char* cancel_log) {
  VT_LOG(Info).noquote() << cancel_log;
  ApiResult cancelled;
  cancelled.status = ApiResult::kCancel;
  Answer(callbacks, cancelled);
}

// True means the callbacks are used up: the caller must end the task without another answer.
bool RequestService::AnswerRefusedRedirect(const std::shared_ptr<RedirectGuard>& redirects,
                                           const Callbacks& callbacks) {
  if (!redirects || redirects->refusal().isEmpty()) return false;
  Answer(callbacks, JsonUtil::MakeErrMsg(redirects->refusal()));
  return true;
}

void RequestService::OnSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
  VT_LOG(Error).noquote() << "ssl errors: " << reply->url().toString();
  for (const auto& error : errors) {
    VT_LOG(Error).noquote() << "ssl errors detail:" << static_cast<int>(error.error()) << " " << error.errorString();
  }
}

// ---- pinning gate

RequestService::PinScope RequestService::PinScopeOf(const domain::Applet& applet) {
  return PinScope{applet.groupId, applet.needCrt};
}

RequestService::PinScope RequestService::CurrentPinScope(const QString& certificate_key) {
  const auto& context = VelTorService::GetInstance();
  // Pinning is asked for by the applet whose group the key names.
  const bool required = context.has_applet_ && context.applet_.needCrt && context.applet_.groupId == certificate_key;
  // The group is kept even when no list is required, since SendIfPlainAllowed passes it to the
  // certificate check either way.
  return PinScope{certificate_key, required};
}

void RequestService::SendWhenPinned(const QString& task_id, const PinScope& pins, const QUrl& url,
                                    const Callbacks& callbacks, const char* cancel_log, std::function<void()> send) {
  auto& crts = DomainCrtService::GetInstance();
  if (!pins.list_required || crts.HasList(pins.group_id)) {
    SendIfPlainAllowed(pins, url, callbacks, cancel_log, send);
    return;
  }
  auto waiting = std::make_shared<WaitingTask>();
  // Only the pointer to the log text is captured, so the text must outlive the wait; the request
  // and download tasks pass constants.
  waiting->cancel = [callbacks, cancel_log] { AnswerCancelled(callbacks, cancel_log); };
  if (!task_id.isEmpty()) {
    QMutexLocker lock(&mutex_);
    waiting_.insert(task_id, waiting);
  }
  crts.AwaitList(pins.group_id, [this, task_id, pins, url, callbacks, cancel_log, send, waiting](bool ready) {
    // RemoveTask has already answered this task; going on would send it and answer twice.
    if (waiting->cancelled) return;
    {
      // The lock ends with this block, before send runs: send calls AddTask, which takes the same
      // mutex, and one thread cannot lock a QMutex twice.
      QMutexLocker lock(&mutex_);
      const auto entry = waiting_.find(task_id);
      if (entry != waiting_.end() && entry.value() == waiting) waiting_.erase(entry);
    }
    if (!ready) {
      VT_LOG(Error).noquote() << "no pinned certificates for the applet's group; request refused";
      waiting->cancel();
      return;
    }
    SendIfPlainAllowed(pins, url, callbacks, cancel_log, send);
  });
}

void RequestService::SendIfPlainAllowed(const PinScope& pins, const QUrl& url, const Callbacks& callbacks,
                                        const char* cancel_log, const std::function<void()>& send) {
  // Without TLS there is no certificate to wait for: the check runs before anything is
  // sent, so a pinned host never receives the request in the clear.
  const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  // An empty certificate takes the place of the one a plain connection lacks. An https address
  // skips this check and is left to the PinGuard attached to its reply.
  if (!tls && !DomainCrtService::GetInstance().CheckCertificate(QSslCertificate(), pins.group_id, url,
                                                                 pins.list_required)) {
    VT_LOG(Error).noquote() << "pinned host asked for without TLS: " << url.host();
    AnswerCancelled(callbacks, cancel_log);
    return;
  }
  send();
}

}  // namespace com::quandrel::veltor::service
