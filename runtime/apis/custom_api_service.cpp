/*
 * Pairs each host-API call with its later answer by id, and lets a synchronous call wait for one
 * id. Complete finds the parked callbacks, runs them, emits the ready signal and then drops the
 * id. On the synchronous road ExpectSync comes before the send and SyncCall after it; KeepAnswer
 * joins the two by storing the answer when the signal fires. The mutex guards the shared tables
 * and is released before callbacks or slots run, so these can call back into the service.
 */
#include "apis/custom_api_service.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>
#include <utility>

#include "app/sync_waits.h"
#include "domain/api_response.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

CustomApiService& CustomApiService::GetInstance() {
  static CustomApiService instance;
  return instance;
}

CustomApiService::CustomApiService() {
  // Connected first, so an answer is kept before any waiting loop hears of it.
  connect(this, &CustomApiService::SyncCustomApiReady, this, &CustomApiService::KeepAnswer,
          Qt::DirectConnection);
}

int64_t CustomApiService::AddCallback(std::shared_ptr<util::ApiCallbacks> callbacks) {
  QMutexLocker lock(&mutex_);
  const int64_t id = ++last_id_;
  pending_[id] = std::move(callbacks);
  return id;
}

void CustomApiService::RemoveCallback(int64_t id) {
  QMutexLocker lock(&mutex_);
  pending_.erase(id);
}

std::shared_ptr<util::ApiCallbacks> CustomApiService::FindCallback(int64_t id) const {
  QMutexLocker lock(&mutex_);
  const auto found = pending_.find(id);
  return found == pending_.end() ? nullptr : found->second;
}

bool CustomApiService::Complete(int64_t id, bool is_success, const nlohmann::json& data) {
  std::shared_ptr<util::ApiCallbacks> callbacks = FindCallback(id);
  // Without a parked entry no signal goes out either, so a synchronous call needs AddCallback as
  // well as ExpectSync.
  if (!callbacks) {
    VT_LOG(Error) << "callback not found:" << id;
    return false;
  }
  const util::ApiResponse response(data);
  const QString text = JsonUtil::Dump(response.data);
  VT_LOG(Debug).noquote() << "callback res: " + text;
  util::ApiResult result = is_success ? util::ApiResult::Success(response.data)
                                      : util::ApiResult::Fail(response.data);
  util::ApiCallbacks::Invoke(result, std::move(*callbacks));
  emit SyncCustomApiReady(id, text, is_success);
  RemoveCallback(id);
  return true;
}

void CustomApiService::ExpectSync(int64_t id) {
  QMutexLocker lock(&mutex_);
  awaited_.insert(id);
}

void CustomApiService::KeepAnswer(qint64 id, const QString& data, bool is_success) {
  QMutexLocker lock(&mutex_);
  // Answers of ids nobody waits for are dropped here; otherwise asynchronous calls would pile up
  // in answers_.
  if (awaited_.contains(id)) answers_.insert(id, {data, is_success});
}

util::ApiResult CustomApiService::SyncCall(int64_t id, const QString& name) {
  ExpectSync(id);
  bool answered = false;
  {
    QMutexLocker lock(&mutex_);
    // An answer that came before this point has already fired its signal, so a loop started now
    // would run to the time-out.
    answered = answers_.contains(id);
  }
  // The program is ending (a quit request, the host's close, a lost link): nothing waits.
  if (!answered && !util::SyncWaits::Instance().Ended()) {
    // Only the answer of this id ends the wait: other calls' answers, and other calls made
    // while this one waits, pass through the nested loop untouched.
    QEventLoop loop;
    connect(this, &CustomApiService::SyncCustomApiReady, &loop, [&loop, id](qint64 answered_id) {
      if (answered_id == id) loop.quit();
    });
    connect(&util::SyncWaits::Instance(), &util::SyncWaits::Ending, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(sync_timeout_ms_);
    loop.exec();
  }
  Answer answer;
  {
    QMutexLocker lock(&mutex_);
    awaited_.remove(id);
    answered = answers_.contains(id);
    // For a missing id take gives a default Answer with is_success false, which sends a time-out
    // down the failure path below. With the id no longer awaited, a late answer is not stored.
    answer = answers_.take(id);
  }
  nlohmann::json result = nlohmann::json::object();
  if (answered) {
    result = JsonUtil::Parse(answer.data.toStdString());
  } else if (util::SyncWaits::Instance().Ended()) {
    VT_LOG(Warning).noquote() << "sync custom api" << name << "ended: the applet is closing";
  } else {
    VT_LOG(Error).noquote() << "sync custom api" << name << "timeout";
  }
  if (answer.is_success) return util::ApiResult::Success(result);
  // A failed answer such as [1] becomes {} before errMsg is set; an object keeps its other fields.
  if (!result.is_object()) result = nlohmann::json::object();
  result["errMsg"] = (name + QStringLiteral(":fail")).toStdString();
  return util::ApiResult::Fail(result);
}

}  // namespace com::quandrel::veltor::service
