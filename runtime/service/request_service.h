#pragma once

#include <QMap>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "domain/api_result.h"
#include "domain/applet.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace com::quandrel::veltor::service {

class PinGuard;
class RedirectGuard;

// The applet's HTTP traffic: the script APIs "request", "downloadFile", "uploadFile",
// "taskAbort" and "getNetworkType". It owns the process's one HTTP client (with the proxy of
// the launch settings), builds the requests, applies the time-out rule, keeps the running
// tasks by the script's task id and runs every task on the main thread. Tasks report
// headers, chunks and progress to the service view and answer once through their callbacks;
// a task that ends cancelled (taskAbort, time-out, refused pin) answers with the completion
// callback.
class RequestService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  using Callbacks = std::shared_ptr<util::ApiCallbacks>;

  static RequestService& GetInstance();
  ~RequestService() override;

  // Entry points: callable on any thread; each hands the task to the main thread and
  // returns at once. certificate_key is the applet's group id.
  void Request(const Json& params, const QString& certificate_key, util::ApiCallbacks callbacks);
  void Download(const Json& params, const domain::Applet& applet, util::ApiCallbacks callbacks);
  void Upload(const Json& params, util::ApiCallbacks callbacks);
  // The same with the shared callbacks of a bridge record.
  void Request(const Json& params, const QString& certificate_key, Callbacks callbacks);
  void Download(const Json& params, const domain::Applet& applet, Callbacks callbacks);
  void Upload(const Json& params, Callbacks callbacks);
  // Aborts the running task of the params' "taskId" (it answers cancelled); nothing answers
  // the call itself.
  void TaskAbort(const Json& params);
  util::ApiResult GetNetworkType(const Json& params) const;

  // Installs the proxy that the launch settings "net_proxy" and "net_proxy_settings" name
  // (done at construction; again after the settings change) and logs its type number.
  void ApplyProxy();

  // A request for the params' "url" (tolerant parse) that follows redirects unless they
  // lead from https to http, with Content-Type application/json and the "header" members
  // as raw headers in key order (names compare without case; a later key wins).
  static QNetworkRequest BuildNetworkRequest(const Json& params);
  // Whether the params' "url" is an "http" or "https" address with a host: the only ones a
  // task sends. The HTTP stack would also read and write local files ("file:"), resources
  // and data addresses, so every other address fails before anything is sent.
  static bool IsWebAddress(const Json& params);
  // The time-out rule of the HTTP tasks (NetworkTimeouts::Http) set on the request.
  static void ApplyTimeout(QNetworkRequest& request, const Json& params, int32_t app_json_ms);
  // Removes the task of the id from the table on the main thread, later; with abort set
  // the running reply is aborted first (its task answers inside the abort).
  void RemoveTask(const QString& task_id, bool abort);

  // The task bodies, run once on the main thread.
  void RequestTask(const Json& params, const QString& certificate_key, const Callbacks& callbacks);
  void DownloadTask(const Json& params, const domain::Applet& applet, const Callbacks& callbacks);
  void UploadTask(const Json& params, const Callbacks& callbacks);

  QNetworkAccessManager* manager() const { return manager_; }

 private:
  struct RequestTaskState;
  struct TransferTaskState;
  struct WaitingTask;
  // What a task needs to know for the pinned-certificate check.
  struct PinScope {
    QString group_id;
    bool list_required = false;
  };

  RequestService();

  // Sends the task once pinning lets it go out: after the group's list has arrived when the
  // applet asks for pinning, and for a URL without TLS only when its host has no active
  // pin. Otherwise the task ends as cancelled without sending anything.
  void SendWhenPinned(const QString& task_id, const PinScope& pins, const QUrl& url, const Callbacks& callbacks,
                      const char* cancel_log, std::function<void()> send);
  void SendIfPlainAllowed(const PinScope& pins, const QUrl& url, const Callbacks& callbacks, const char* cancel_log,
                          const std::function<void()>& send);
  void AddTask(const QString& task_id, QNetworkReply* reply);
  // The end-of-task removal: the entry goes only while it names this reply; the reply is
  // released in any case.
  void EndTask(const QString& task_id, QNetworkReply* reply);
  static PinScope PinScopeOf(const domain::Applet& applet);
  static PinScope CurrentPinScope(const QString& certificate_key);
  static void Answer(const Callbacks& callbacks, const util::ApiResult& result);
  // The completion callback (the script sees a cancel), after the log line.
  static void AnswerCancelled(const Callbacks& callbacks, const char* cancel_log);
  // Answers the failure of a redirect the guard refused; false when it refused none.
  static bool AnswerRefusedRedirect(const std::shared_ptr<RedirectGuard>& redirects, const Callbacks& callbacks);

  // Request task handlers.
  void OnHeadersReceived(const std::shared_ptr<RequestTaskState>& state);
  void OnChunkReceived(const std::shared_ptr<RequestTaskState>& state);
  void OnRequestFinished(const std::shared_ptr<RequestTaskState>& state);
  QNetworkReply* SendRequest(const QNetworkRequest& request, const QString& method, const Json& params);

  // Download and upload handlers.
  void StartDownload(const Json& params, const QString& target, const PinScope& pins, const Callbacks& callbacks);
  void OnDownloadHeadersReceived(const std::shared_ptr<TransferTaskState>& state);
  void OnDownloadReadyRead(const std::shared_ptr<TransferTaskState>& state);
  void OnDownloadProgress(const std::shared_ptr<TransferTaskState>& state, qint64 received, qint64 total);
  void OnDownloadFinished(const std::shared_ptr<TransferTaskState>& state);
  void StoreDownload(const std::shared_ptr<TransferTaskState>& state, Json answer);
  void StartUpload(const Json& params, const QString& local_path, const PinScope& pins, const Callbacks& callbacks);
  void OnUploadHeadersReceived(const std::shared_ptr<TransferTaskState>& state);
  void OnUploadProgress(const std::shared_ptr<TransferTaskState>& state, qint64 sent, qint64 total);
  void OnUploadFinished(const std::shared_ptr<TransferTaskState>& state);

  void OnSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

  QNetworkAccessManager* manager_ = nullptr;
  QMutex mutex_;
  QMap<QString, QNetworkReply*> tasks_;
  // Tasks that wait for their group's pinned certificates, by task id, so that taskAbort
  // reaches them before anything is sent.
  QMap<QString, std::shared_ptr<WaitingTask>> waiting_;
};

}  // namespace com::quandrel::veltor::service
