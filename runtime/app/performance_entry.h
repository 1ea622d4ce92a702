#pragma once

#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::util {

// One timing record: a span of the launch or one the applet's scripts add.
struct PerformanceEntry {
  QString entryType;
  QString name;
  int64_t startTime = 0;  // milliseconds since the epoch
  int64_t endTime = 0;
  int32_t duration = 0;  // milliseconds, as the writer passed it
};

}  // namespace com::quandrel::veltor::util
