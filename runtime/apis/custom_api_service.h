#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "domain/api_result.h"

namespace com::quandrel::veltor::service {

// The host-API calls waiting for the host's answer, by call id (process-wide, from 1000001,
// never reused). The link dispatcher completes a call when its answer arrives; a
// synchronous call waits in a nested event loop for the answer of its own id. Main thread.
class CustomApiService : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSyncTimeoutMs = 30000;

  static CustomApiService& GetInstance();

  // Parks the call's callbacks under a fresh id.
  int64_t AddCallback(std::shared_ptr<util::ApiCallbacks> callbacks);
  void RemoveCallback(int64_t id);
  // The callbacks parked under the id; null when none are.
  std::shared_ptr<util::ApiCallbacks> FindCallback(int64_t id) const;

  // The link dispatcher's answer step: delivers data (null, [] and {} as {}) to the success
  // or fail callback of the id, emits SyncCustomApiReady and forgets the id. False (and
  // nothing delivered) when the id is not pending.
  bool Complete(int64_t id, bool is_success, const nlohmann::json& data);

  // Marks the id as waited for, before its call goes out, so that an answer arriving at
  // once is kept for SyncCall.
  void ExpectSync(int64_t id);
  // Waits for the answer of the id, up to the time-out: its data on success; otherwise an
  // object (the answer's, or {}) whose "errMsg" is the name followed by ":fail".
  util::ApiResult SyncCall(int64_t id, const QString& name);

  // The longest wait of SyncCall (kSyncTimeoutMs unless changed).
  void SetSyncTimeoutMs(int timeout_ms) { sync_timeout_ms_ = timeout_ms; }

 signals:
  // One host answer has been delivered: its id, the compact JSON of its data, the outcome.
  void SyncCustomApiReady(qint64 id, const QString& data, bool is_success);

 private:
  struct Answer {
    QString data;
    bool is_success = false;
  };

  CustomApiService();
  void KeepAnswer(qint64 id, const QString& data, bool is_success);

  mutable QMutex mutex_;
  std::map<int64_t, std::shared_ptr<util::ApiCallbacks>> pending_;
  int64_t last_id_ = 1000000;
  QSet<qint64> awaited_;
  QHash<qint64, Answer> answers_;
  int sync_timeout_ms_ = kSyncTimeoutMs;
};

}  // namespace com::quandrel::veltor::service
