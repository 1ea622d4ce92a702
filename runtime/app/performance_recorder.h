#pragma once

#include <QList>
#include <QMutex>
#include <nlohmann/json.hpp>

#include "app/performance_entry.h"
#include "domain/api_result.h"

namespace com::quandrel::veltor::util {

// The process-wide list of timing records, in the order they were added; never shrinks.
class PerformanceRecorder {
 public:
  static PerformanceRecorder& GetInstance();

  // Appends a record; the success result lets the script API hand it back unchanged.
  ApiResult Add(const QString& entry_type, const QString& name, int64_t start_time, int64_t end_time,
                int32_t duration);
  // A snapshot of the list.
  QList<PerformanceEntry> Records() const;
  // The answer to "performance_record": one object per record with the keys "entry_type",
  // "name", "start_time", "end_time" and "duration", in list order.
  nlohmann::json RecordsJson() const;

 private:
  PerformanceRecorder() = default;

  mutable QMutex mutex_;
  QList<PerformanceEntry> entries_;
};

}  // namespace com::quandrel::veltor::util
