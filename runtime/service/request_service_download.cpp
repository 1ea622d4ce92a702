// The download task: one call of "downloadFile", streamed to disk, with its headers and
// progress events and its answer.
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>

#include "app/header_rules.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/download_extension.h"
#include "service/publish_service_event.h"
#include "service/reply_headers.h"
#include "service/request_service.h"
#include "service/request_task_states.h"
#include "service/transfer_progress.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;
using util::ApiResult;
using util::PathUtil;
using util::VirtualPath;

namespace {

// Runs a download from its checks to its answer. DownloadTask refuses bad params before anything
// is sent, and StartDownload fills the state that the reply's handlers share. OnDownloadReadyRead
// moves the body into the writer piece by piece while other handlers publish events.
// OnDownloadFinished takes in the last bytes and picks one ending: refused redirect, cancel,
// failure or StoreDownload, which commits the file. The first three discard what was written, and
// all four answer before EndTask releases the reply.
constexpr char kDownloadCancelLog[] = "RequestService::Download cancels: ";
constexpr char kWriteFailed[] = "write file failed";
// The body goes to disk as it arrives; the HTTP stack holds at most this much of it, so a
// long download takes no more memory than a short one.
constexpr qint64 kReadBufferBytes = 2 * 1024 * 1024;

bool HasRefererMember(const nlohmann::json& params) {
  const auto header = JsonUtil::GetValue(params, "header");
  return header.is_object() && header.contains("Referer");
}

}  // namespace

void RequestService::DownloadTask(const Json& params, const domain::Applet& applet, const Callbacks& callbacks) {
  if (!params.is_object() || !params.contains("url") || !params["url"].is_string() || !IsWebAddress(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QString::fromUtf8("URL不能为空")));
    return;
  }
  if (HasRefererMember(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("Refused to set unsafe header \"Referer\"")));
    return;
  }
  if (!HeaderRules::HeadersValid(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("invalid header")));
    return;
  }
  const QString file_path = JsonUtil::GetQString(params, "filePath");
  // Stays empty when the script names no filePath; StartDownload then has the writer make a new
  // file in the tmp folder.
  QString target;
  if (!file_path.isEmpty()) {
    // Only the applet's own folders take downloads; its user-data folder also holds files
    // of the runtime (the key-value storage) that a download must never replace.
    target = VirtualPath::ToLocal(file_path, VirtualPath::kUsr | VirtualPath::kTmp | VirtualPath::kStore);
    if (target.isEmpty()) {
      Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("permission denied, downloadFile ") + file_path));
      return;
    }
  }
  StartDownload(params, target, PinScopeOf(applet), callbacks);
}

void RequestService::StartDownload(const Json& params, const QString& target, const PinScope& pins,
                                   const Callbacks& callbacks) {
  QNetworkRequest request = BuildNetworkRequest(params);
  ApplyTimeout(request, params, VelTorService::GetInstance().app_config_.networkTimeout.downloadFile);
  auto state = std::make_shared<TransferTaskState>();
  state->task_id = JsonUtil::GetQString(params, "taskId");
  state->callbacks = callbacks;
  state->url = JsonUtil::GetQString(params, "url");
  state->file_path = JsonUtil::GetQString(params, "filePath");
  state->writer = target.isEmpty() ? DownloadFileWriter::ForNewFileIn(PathUtil::UserDataDir(QStringLiteral("tmp")))
                                   : DownloadFileWriter::ForTarget(target);
  SendWhenPinned(state->task_id, pins, request.url(), callbacks, kDownloadCancelLog, [this, state, request, pins] {
    QNetworkRequest prepared = request;
    RedirectGuard::PrepareRequest(prepared);
    QNetworkReply* reply = manager_->get(prepared);
    reply->setReadBufferSize(kReadBufferBytes);
    state->reply = reply;
    AddTask(state->task_id, reply);
    // The pin guard comes first because the redirect guard is given it.
    state->pin = PinGuard::Attach(reply, pins.group_id, pins.list_required, request.url());
    state->redirects = RedirectGuard::Attach(reply, request.url(), state->pin);
    // The lambdas hold the state, so it lives as long as these connections do, until the reply
    // that EndTask releases is destroyed.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, state] { OnDownloadHeadersReceived(state); });
    connect(reply, &QNetworkReply::readyRead, this, [this, state] { OnDownloadReadyRead(state); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, state](qint64 received, qint64 total) { OnDownloadProgress(state, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, state] { OnDownloadFinished(state); });
  });
}

void RequestService::OnDownloadHeadersReceived(const std::shared_ptr<TransferTaskState>& state) {
  // Every response passes the pin check, also after the headers event has gone out.
  if (state->reply == nullptr || !state->pin->Check() || state->headers_reported) return;
  // Later metaDataChanged signals stop after the pin check, so the script gets one headers event
  // per download.
  state->headers_reported = true;
  PublishServiceEvent(QStringLiteral("onTaskHeadersReceived"),
                      Json{{"taskId", state->task_id.toStdString()}, {"header", ReplyHeaders::Object(*state->reply)}});
}

void RequestService::OnDownloadReadyRead(const std::shared_ptr<TransferTaskState>& state) {
  QNetworkReply* reply = state->reply;
  if (reply == nullptr || !state->pin->Check()) return;
  // Read even if the bytes are then dropped: left in the reply, an error page larger than
  // kReadBufferBytes would fill the buffer and stall the transfer before its end.
  const QByteArray bytes = reply->readAll();
  // Only a successful response's body is stored; an error page is not.
  const int status = ReplyHeaders::Status(*reply);
  // A body with status 200 is written, one with 404 is dropped; after a failed write the rest is
  // dropped too.
  if (status >= 300 || state->writer->failed()) return;
  // abort emits finished before it returns, so OnDownloadFinished runs inside this call and enters
  // this method again; the failed() test above keeps that inner call from writing.
  if (!state->writer->Write(bytes)) reply->abort();
}

void RequestService::OnDownloadProgress(const std::shared_ptr<TransferTaskState>& state, qint64 received,
                                        qint64 total) {
  // The stack reports once more while a cancelled reply finishes; it moved nothing.
  if (state->reply && state->reply->error() == QNetworkReply::OperationCanceledError) return;
  // The counts are Qt's and come from the network: "totalBytesWritten" also grows for an error
  // page that is not stored, and the expected total is -1 while the length is unknown.
  PublishServiceEvent(QStringLiteral("onTaskProgressUpdate"),
                      Json{{"taskId", state->task_id.toStdString()},
                           {"progress", TransferProgress::Percent(received, total)},
                           {"totalBytesWritten", static_cast<int64_t>(received)},
                           {"totalBytesExpectedToWrite", static_cast<int64_t>(total)}});
  VT_LOG(Debug).noquote() << "RequestService::Download downloadProgress received " << received << " total " << total
                          << " can read " << (state->reply ? state->reply->bytesAvailable() : 0);
}

void RequestService::OnDownloadFinished(const std::shared_ptr<TransferTaskState>& state) {
  QNetworkReply* reply = state->reply;
  if (reply == nullptr) return;
  OnDownloadReadyRead(state);  // bytes that came with the end
  // Asked before the reply's error is looked at, so the script gets the refusal's own text
  // whatever error the reply ended with.
  if (AnswerRefusedRedirect(state->redirects, state->callbacks)) {
    state->writer->Discard();
    EndTask(state->task_id, reply);
    return;
  }
  // Read only after the last bytes went to the writer, since that write can fail as well.
  const bool write_failed = state->writer->failed();
  // A failed write aborts the reply and leaves this same error code. write_failed keeps it from
  // passing as a cancel, so it reaches the failure below and answers "write file failed".
  if (reply->error() == QNetworkReply::OperationCanceledError && !write_failed) {
    state->writer->Discard();
    AnswerCancelled(state->callbacks, kDownloadCancelLog);
    EndTask(state->task_id, reply);
    return;
  }
  Json answer{{"statusCode", ReplyHeaders::Status(*reply)}, {"header", ReplyHeaders::Object(*reply)}};
  // Qt reports a 404 as an error, so such a response ends here: a failure whose answer still
  // carries statusCode 404 and the headers.
  if (write_failed || reply->error() != QNetworkReply::NoError) {
    state->writer->Discard();
    if (!write_failed) VT_LOG(Error).noquote() << "RequestService::Download error: " << reply->errorString();
    answer["data"] = write_failed ? std::string(kWriteFailed) : reply->errorString().toStdString();
    Answer(state->callbacks, ApiResult::Fail(answer));
    EndTask(state->task_id, reply);
    return;
  }
  StoreDownload(state, std::move(answer));
  EndTask(state->task_id, reply);
}

void RequestService::StoreDownload(const std::shared_ptr<TransferTaskState>& state, Json answer) {
  QNetworkReply* reply = state->reply;
  // The URL passed on is the one the script gave, not the one a redirect led to.
  const QString extension =
      DownloadExtension::Choose(reply->rawHeader("Content-Type"), reply->rawHeader("Content-Disposition"), state->url);
  // An empty path means the file could not be put in place; the answer then keeps its status code
  // and headers but goes out as a failure.
  const QString stored = state->writer->Commit(extension);
  if (stored.isEmpty()) {
    answer["data"] = kWriteFailed;
    Answer(state->callbacks, ApiResult::Fail(answer));
    return;
  }
  // A script that named a filePath gets its own text back; otherwise the local path of the new
  // file is converted to a virtual one.
  if (state->file_path.isEmpty()) {
    answer["tempFilePath"] = PathUtil::LocalToVirtual(stored).toStdString();
  } else {
    answer["filePath"] = state->file_path.toStdString();
  }
  Answer(state->callbacks, ApiResult::Success(answer));
}

}  // namespace com::quandrel::veltor::service
