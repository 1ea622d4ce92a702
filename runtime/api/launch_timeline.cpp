/*
 * Logs start-up milestones and, with the debug switch on, gathers them in a JSON array under a
 * mutex. HandOver passes the array on as text and ends the gathering for good, since nothing sets
 * the flag back.
 */
#include "api/launch_timeline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QString>

#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::api {

LaunchTimeline& LaunchTimeline::Instance() {
  static LaunchTimeline instance;
  return instance;
}

bool LaunchTimeline::DebugMode() {
  const QCoreApplication* app = QCoreApplication::instance();
  // Until the main thread has come through here once, other threads get false, so their milestones
  // are logged but not gathered.
  if (app != nullptr && QThread::currentThread() == app->thread()) {
    debug_mode_ = !service::VelTorService::GetInstance().GetConfig().GetRemoteDebug().isEmpty();
  }
  return debug_mode_;
}

void LaunchTimeline::Record(const std::string& event, int32_t level) {
  const QString text = QString::fromStdString(event);
  if (level >= 3) {
    VT_LOG(Info).noquote() << text;
  } else if (level == 1) {
    VT_LOG(Trace).noquote() << text;
  } else {
    VT_LOG(Debug).noquote() << text;
  }
  if (!DebugMode()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (handed_over_) return;
  entries_.push_back({{"event", event}, {"time", QDateTime::currentMSecsSinceEpoch()}});
}

void LaunchTimeline::HandOver(const std::function<void(const std::string&)>& callback) {
  if (!DebugMode()) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handed_over_ = true;
    text = util::JsonUtil::DumpStd(entries_);
    entries_ = nlohmann::json::array();
  }
  // The lock is released by now, so a callback that calls Record does not deadlock on the mutex.
  if (callback) callback(text);
}

}  // namespace com::quandrel::veltor::api
