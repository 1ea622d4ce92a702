// The request task: one call of "request", with its headers and chunk events and its answer.
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/header_rules.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/nul_text.h"
#include "service/publish_service_event.h"
#include "service/reply_headers.h"
#include "service/request_service.h"
#include "service/request_task_states.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;
using util::ApiResult;

namespace {

// Runs a request from its checks to its single answer. RequestTask validates the params, then
// hands SendWhenPinned a lambda that sends through SendRequest and connects the handlers, which
// share one state. OnHeadersReceived decides how the body travels: as chunk events while it
// arrives, if the script enabled them and the response is chunked, or whole in the answer.
// OnRequestFinished reads the same two flags, so the body goes out one way only, then answers and
// calls EndTask.
constexpr char kCancelLog[] = "RequestService::Request cancels: ";

// A member that is present but not a string counts as missing.
bool HasString(const nlohmann::json& params, const char* key) {
  return params.is_object() && params.contains(key) && params[key].is_string();
}

}  // namespace

QNetworkReply* RequestService::SendRequest(const QNetworkRequest& request, const QString& method, const Json& params) {
  // A "data" member that is an object or a number is not serialized; it gives an empty body. HEAD
  // and the GET fallback drop the body altogether.
  const QByteArray body = HasString(params, "data") ? QByteArray::fromStdString(params["data"].get<std::string>())
                                                    : QByteArray();
  if (method == QLatin1String("HEAD")) return manager_->head(request);
  if (method == QLatin1String("POST")) return manager_->post(request, body);
  if (method == QLatin1String("PUT")) return manager_->put(request, body);
  // Sent as custom requests so that they carry the body too; Qt's deleteResource, for one, takes
  // none.
  for (const char* verb : {"DELETE", "OPTIONS", "CONNECT", "TRACE"}) {
    if (method == QLatin1String(verb)) return manager_->sendCustomRequest(request, verb, body);
  }
  // Any other text, lower-case names included, is sent as GET.
  return manager_->get(request);
}

void RequestService::RequestTask(const Json& params, const QString& certificate_key, const Callbacks& callbacks) {
  if (!HasString(params, "url") || !IsWebAddress(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QString::fromUtf8("URL不能为空")));
    return;
  }
  auto state = std::make_shared<RequestTaskState>();
  state->task_id = JsonUtil::GetQString(params, "taskId");
  state->enable_chunked = JsonUtil::GetBool(params, "enableChunked", false);
  state->response_type = QString::fromStdString(JsonUtil::GetStdString(params, "responseType", "text"));
  state->callbacks = callbacks;
  // Checked before sending: a call that fails must not have sent its request.
  if (state->response_type != QLatin1String("text") && state->response_type != QLatin1String("arraybuffer")) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QString::fromUtf8("无效的responseType值")));
    return;
  }
  if (!HeaderRules::HeadersValid(params)) {
    Answer(callbacks, JsonUtil::MakeErrMsg(QStringLiteral("invalid header")));
    return;
  }
  QNetworkRequest request = BuildNetworkRequest(params);
  ApplyTimeout(request, params, VelTorService::GetInstance().app_config_.networkTimeout.request);
  const QString method = QString::fromStdString(JsonUtil::GetStdString(params, "method", "GET"));
  // Read once and kept by the lambda, so a change of applet during a pin wait does not alter what
  // this request must meet.
  const PinScope pins = CurrentPinScope(certificate_key);
  SendWhenPinned(state->task_id, pins, request.url(), callbacks, kCancelLog, [this, state, request, method, params, pins] {
    QNetworkRequest prepared = request;
    RedirectGuard::PrepareRequest(prepared);
    QNetworkReply* reply = SendRequest(prepared, method, params);
    state->reply = reply;
    AddTask(state->task_id, reply);
    state->pin = PinGuard::Attach(reply, pins.group_id, pins.list_required, request.url());
    state->redirects = RedirectGuard::Attach(reply, request.url(), state->pin);
    state->metadata = connect(reply, &QNetworkReply::metaDataChanged, this, [this, state] { OnHeadersReceived(state); });
    connect(reply, &QNetworkReply::finished, this, [this, state] { OnRequestFinished(state); });
  });
}

void RequestService::OnHeadersReceived(const std::shared_ptr<RequestTaskState>& state) {
  QNetworkReply* reply = state->reply;
  if (reply == nullptr || !state->pin->Check()) return;
  const int status = ReplyHeaders::Status(*reply);
  // A redirect that the stack follows brings the next response's headers; a final response
  // in this range (a 304) is never reported.
  if (status >= 300 && status <= 310) return;
  // With a 302 followed by a 200, the first pass returned above with the connection still in place
  // and the second gets here. Cutting it keeps the headers event and the readyRead connection
  // below from being made twice.
  disconnect(state->metadata);
  const Json header = ReplyHeaders::Object(*reply);
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    if (name == "Transfer-Encoding" && value.contains("chunked")) state->chunked = true;
  }
  // Connected only now: outside chunk mode nothing reads the body early, and it gathers in the
  // reply for OnRequestFinished.
  if (state->enable_chunked && state->chunked) {
    connect(reply, &QNetworkReply::readyRead, this, [this, state] { OnChunkReceived(state); });
  }
  PublishServiceEvent(QStringLiteral("onTaskHeadersReceived"),
                      Json{{"taskId", state->task_id.toStdString()},
                           {"statusCode", status},
                           {"header", header},
                           {"cookies", ReplyHeaders::Cookies(*reply)}});
}

void RequestService::OnChunkReceived(const std::shared_ptr<RequestTaskState>& state) {
  if (state->reply == nullptr) return;
  // readAll empties the reply, so the last call, from OnRequestFinished, gets only what no event
  // has carried yet.
  const QByteArray bytes = state->reply->readAll();
  if (bytes.isEmpty()) return;
  // Base64, because a chunk can end inside a character and JSON text must be valid UTF-8: bytes E4
  // BD A0 split after the second go out as "5L0=" and "oA==".
  PublishServiceEvent(QStringLiteral("onTaskChunkReceived"),
                      Json{{"taskId", state->task_id.toStdString()},
                           {"isBase64", true},
                           {"data", bytes.toBase64().toStdString()}});
  VT_LOG(Debug).noquote() << "chunk size: " << bytes.size();
}

void RequestService::OnRequestFinished(const std::shared_ptr<RequestTaskState>& state) {
  QNetworkReply* reply = state->reply;
  if (reply == nullptr) return;
  if (AnswerRefusedRedirect(state->redirects, state->callbacks)) {
    EndTask(state->task_id, reply);
    return;
  }
  const bool chunk_mode = state->enable_chunked && state->chunked;
  if (chunk_mode) {
    OnChunkReceived(state);  // whatever arrived with the end
    // The event with empty data marks the end. It goes out before the error check, so a chunked
    // task that was cancelled midway gets it as well.
    PublishServiceEvent(QStringLiteral("onTaskChunkReceived"),
                        Json{{"taskId", state->task_id.toStdString()},
                             {"isLastChunk", true},
                             {"isBase64", true},
                             {"data", ""}});
  }
  const int status = ReplyHeaders::Status(*reply);
  // Tested before the status, because a time-out or taskAbort can strike after the status line has
  // arrived.
  if (reply->error() == QNetworkReply::OperationCanceledError) {
    // The temporary byte array lives until this statement ends, which is enough: AnswerCancelled
    // logs the text and does not keep it.
    AnswerCancelled(state->callbacks, (kCancelLog + reply->errorString()).toUtf8().constData());
  } else if (status == 0) {
    // No response came, as with an unknown host, so Qt's error text is all there is to answer.
    Answer(state->callbacks, JsonUtil::MakeErrMsg(reply->errorString()));
  } else {
    // Any HTTP status is a success here, 404 and 500 included, unlike in the download task. In
    // chunk mode "data" stays empty and "isBase64" is left out, because the events have carried
    // the body.
    Json answer{{"statusCode", status}, {"header", ReplyHeaders::Object(*reply)}, {"data", ""}};
    if (!chunk_mode) {
      const QByteArray body = reply->readAll();
      if (state->response_type == QLatin1String("arraybuffer")) {
        answer["data"] = body.toBase64().toStdString();
        answer["isBase64"] = true;
      } else {
        answer["data"] = NulText::Utf8UpToNul(body).toStdString();
        answer["isBase64"] = false;
      }
    }
    Answer(state->callbacks, ApiResult::Success(answer));
  }
  EndTask(state->task_id, reply);
}

}  // namespace com::quandrel::veltor::service
