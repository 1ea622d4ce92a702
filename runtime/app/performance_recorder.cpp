/*
 * Collects timing records under one mutex and hands them out as copies, so a reader can walk or
 * convert the list without holding up writers.
 */
#include "app/performance_recorder.h"

#include <QMutexLocker>

namespace com::quandrel::veltor::util {

PerformanceRecorder& PerformanceRecorder::GetInstance() {
  static PerformanceRecorder instance;
  return instance;
}

ApiResult PerformanceRecorder::Add(const QString& entry_type, const QString& name, int64_t start_time,
                                   int64_t end_time, int32_t duration) {
  PerformanceEntry entry{entry_type, name, start_time, end_time, duration};
  QMutexLocker lock(&mutex_);
  entries_.append(entry);
  return ApiResult();
}

QList<PerformanceEntry> PerformanceRecorder::Records() const {
  QMutexLocker lock(&mutex_);
  return entries_;
}

nlohmann::json PerformanceRecorder::RecordsJson() const {
  nlohmann::json list = nlohmann::json::array();
  // Records() takes the lock only for its copy, so records added during the loop are left out. Do
  // not lock here as well: the mutex is not recursive, and the call would deadlock.
  for (const PerformanceEntry& entry : Records()) {
    list.push_back({{"entry_type", entry.entryType.toStdString()},
                    {"name", entry.name.toStdString()},
                    {"start_time", entry.startTime},
                    {"end_time", entry.endTime},
                    {"duration", entry.duration}});
  }
  return list;
}

}  // namespace com::quandrel::veltor::util
