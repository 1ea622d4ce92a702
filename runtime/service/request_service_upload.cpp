// The upload task: one call of "uploadFile", a file of the applet's file space posted as a
// multipart form, with its headers and progress events and its answer.
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/header_rules.h"
#include "app/veltor_service.h"
#include "app/virtual_path.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/nul_text.h"
#include "service/publish_service_event.h"
#include "service/reply_headers.h"
#include "service/request_service.h"
#include "service/request_task_states.h"
#include "service/transfer_progress.h"
#include "service/upload_body.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;
using util::ApiResult;
using util::VirtualPath;

namespace {

constexpr char kUploadCancelLog[] = "RequestService::Upload cancels: ";

// Only a JSON string counts as text. An empty string passes too, so callers still have to cope
// with "". The contains test must come first, because operator[] on a const json may not be given
// a missing key.
bool HasText(const nlohmann::json& params, const char* key) {
  return params.is_object() && params.contains(key) && params[key].is_string();
}

// Whether the script's headers name a Content-Type of their own (in any case).
bool NamesContentType(const nlohmann::json& params) {
  const auto header = JsonUtil::GetValue(params, "header");
  if (!header.is_object()) return false;
  // The keys are walked one by one because a JSON lookup is case-sensitive, and "content-type" has
  // to count as well. The value plays no part in the result.
  for (auto it = header.begin(); it != header.end(); ++it) {
    if (QString::fromStdString(it.key()).compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// The body until it is sent: a task refused while it waits for its pins releases it.
class PendingBody {
 public:
  explicit PendingBody(QHttpMultiPart* body) : body_(body) {}
  ~PendingBody() {
    if (!sent_) body_->deleteLater();
  }
  // A copy would carry its own sent_ flag, so one holder could delete a body that the other has
  // already sent.
  PendingBody(const PendingBody&) = delete;
  PendingBody& operator=(const PendingBody&) = delete;
  // Ends this object's duty to release the body but keeps the pointer, so body() still works
  // afterwards. From here on the caller must see to the release.
  QHttpMultiPart* Take() {
    sent_ = true;
    return body_;
  }
  QHttpMultiPart* body() const { return body_; }

 private:
  QHttpMultiPart* body_;
  bool sent_ = false;
};

}  // namespace

// Checks the parameters in a fixed order and answers at the first failure: url, filePath, name,
// headers, then the file itself. Nothing is opened or built before all of them pass, so the early
// returns have nothing to release.
void RequestService::UploadTask(const Json& params, const Callbacks& callbacks) {
  if (!HasText(params, "url") || !IsWebAddress(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QString::fromUtf8("URL不能为空")));
    return;
  }
  if (!HasText(params, "filePath")) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("file not found")));
    return;
  }
  if (!HasText(params, "name")) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("name not found")));
    return;
  }
  if (!HeaderRules::HeadersValid(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("invalid header")));
    return;
  }
  // Any file of the applet's three roots may be sent, as any of them may be read.
  const QString file_path = JsonUtil::GetQString(params, "filePath");
  // A path that does not resolve, a directory and a missing file all get the same answer.
  const QString local = VirtualPath::ToLocal(file_path, VirtualPath::kReadable);
  if (local.isEmpty() || !QFileInfo(local).isFile()) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("file not found")));
    return;
  }
  // The pin scope is settled now and later captured by value, so a task that has to wait is sent
  // under the group it started with.
  StartUpload(params, local, CurrentPinScope(VelTorService::GetInstance().applet_.groupId), callbacks);
}

// Opens the file, builds the body and the request, and leaves the sending to a closure given to
// SendWhenPinned. Ownership moves along the way, from the unique_ptr to the body, then with the
// body to PendingBody and finally to the reply, so whichever step ends the task has one owner to
// release things.
void RequestService::StartUpload(const Json& params, const QString& local_path, const PinScope& pins,
                                 const Callbacks& callbacks) {
  auto file = std::make_unique<QFile>();
  if (!VirtualPath::OpenLocal(*file, local_path, QIODevice::ReadOnly)) {
    VT_LOG(Error).noquote() << "upload: cannot open the file: " << file->errorString();
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("file not found")));
    return;
  }
  const QString file_path = JsonUtil::GetQString(params, "filePath");
  const QString file_name = file_path.section(QLatin1Char('/'), -1);
  QHttpMultiPart* body =
      UploadBody::Build(JsonUtil::GetValue(params, "formData"), JsonUtil::GetQString(params, "name"), file_name,
                        file.get(), nullptr);
  // Build returns null before it adopts the file, so the unique_ptr still closes it on this path.
  // That is why release() has to come after this test.
  if (body == nullptr) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("invalid header")));
    return;
  }
  file.release();  // the body owns it now
  // Sharing keeps the closure copyable with one sent_ flag for all copies. If the closure is
  // dropped without running, the last copy releases the body and the file.
  auto pending = std::make_shared<PendingBody>(body);
  QNetworkRequest request = BuildNetworkRequest(params);
  ApplyTimeout(request, params, VelTorService::GetInstance().app_config_.networkTimeout.uploadFile);
  // A Content-Type from the script stays as given, and Qt then does not set the multipart type
  // with its boundary.
  if (!NamesContentType(params)) {
    // The multipart type with its boundary takes the place of the default.
    request.setRawHeader("Content-Type", QByteArray());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
  }
  auto state = std::make_shared<TransferTaskState>();
  state->task_id = JsonUtil::GetQString(params, "taskId");
  state->callbacks = callbacks;
  SendWhenPinned(state->task_id, pins, request.url(), callbacks, kUploadCancelLog, [this, state, request, pins, pending] {
    QNetworkRequest prepared = request;
    // The captured request is const inside the closure, so the redirect settings go on a copy.
    RedirectGuard::PrepareRequest(prepared);
    QNetworkReply* reply = manager_->post(prepared, pending->Take());
    pending->body()->setParent(reply);  // released with the reply
    state->reply = reply;
    AddTask(state->task_id, reply);
    state->pin = PinGuard::Attach(reply, pins.group_id, pins.list_required, request.url());
    // The redirect guard is handed the pin guard, so state->pin must be set first.
    state->redirects = RedirectGuard::Attach(reply, request.url(), state->pin);
    // The handlers share the state through their captures, which keeps it alive after this closure
    // is gone. Its QPointer turns null if the reply is destroyed.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, state] { OnUploadHeadersReceived(state); });
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this, state](qint64 sent, qint64 total) { OnUploadProgress(state, sent, total); });
    connect(reply, &QNetworkReply::finished, this, [this, state] { OnUploadFinished(state); });
  });
}

void RequestService::OnUploadHeadersReceived(const std::shared_ptr<TransferTaskState>& state) {
  // metaDataChanged can fire more than once. The pin check runs each time while the reply exists,
  // but the event goes out once, and not at all while the check fails.
  if (state->reply == nullptr || !state->pin->Check() || state->headers_reported) return;
  state->headers_reported = true;
  PublishServiceEvent(QStringLiteral("onTaskHeadersReceived"),
                      Json{{"taskId", state->task_id.toStdString()}, {"header", ReplyHeaders::Object(*state->reply)}});
}

void RequestService::OnUploadProgress(const std::shared_ptr<TransferTaskState>& state, qint64 sent, qint64 total) {
  // The HTTP stack reports 0 of 0 once the reply has finished; after the real figures that
  // would take the progress back to nothing.
  if (sent == 0 && total == 0 && state->upload_reported) return;
  // A cancelled upload reports no more progress; OnUploadFinished gives its outcome.
  if (state->reply && state->reply->error() == QNetworkReply::OperationCanceledError) return;
  state->upload_reported = true;
  // An unknown total is passed on as -1 with progress 0; 512 of 2048 bytes give 25.
  PublishServiceEvent(QStringLiteral("onTaskProgressUpdate"),
                      Json{{"taskId", state->task_id.toStdString()},
                           {"progress", TransferProgress::Percent(sent, total)},
                           {"totalBytesSent", static_cast<int64_t>(sent)},
                           {"totalBytesExpectedToSend", static_cast<int64_t>(total)}});
}

void RequestService::OnUploadFinished(const std::shared_ptr<TransferTaskState>& state) {
  QNetworkReply* reply = state->reply;
  if (reply == nullptr) return;
  // Tested before cancellation, so a refused redirect gets its own answer even if the reply also
  // carries the cancel error.
  if (AnswerRefusedRedirect(state->redirects, state->callbacks)) {
    EndTask(state->task_id, reply);
    return;
  }
  if (reply->error() == QNetworkReply::OperationCanceledError) {
    AnswerCancelled(state->callbacks, kUploadCancelLog);
    EndTask(state->task_id, reply);
    return;
  }
  // Built for failures too: a 404 counts as an error in Qt and is answered through Fail, still
  // with its status, headers and body. readAll drains the reply, so the data can be read only
  // once.
  Json answer{{"statusCode", ReplyHeaders::Status(*reply)},
              {"header", ReplyHeaders::Object(*reply)},
              {"data", NulText::Utf8UpToNul(reply->readAll()).toStdString()}};
  if (reply->error() == QNetworkReply::NoError) {
    answer["isBase64"] = false;
    Answer(state->callbacks, ApiResult::Success(answer));
  } else {
    Answer(state->callbacks, ApiResult::Fail(answer));
  }
  EndTask(state->task_id, reply);
}

}  // namespace com::quandrel::veltor::service
