#pragma once

#include <QLoggingCategory>
#include <QMessageLogger>

namespace com::quandrel::veltor::util {

// The six named categories through which the whole runtime logs. The category alone
// decides the level of a line; the Qt message type carried with it is ignored.
class LogCategory {
 public:
  static const QLoggingCategory& Trace();
  static const QLoggingCategory& Debug();
  static const QLoggingCategory& Info();
  static const QLoggingCategory& Warning();
  static const QLoggingCategory& Error();
  static const QLoggingCategory& Critical();
};

}  // namespace com::quandrel::veltor::util

// VT_LOG(Info) << "text" << value;  writes one message in the named category.
// The logger carries no file, line or function, so nothing but the items reaches the line.
// A category the log's level leaves out is off (Logging sets them): its lines are skipped
// before any item is evaluated.
#define VT_LOG(level)                                                                             \
  for (bool vt_log_on = ::com::quandrel::veltor::util::LogCategory::level().isInfoEnabled(); vt_log_on; \
       vt_log_on = false)                                                                          \
  QMessageLogger(nullptr, 0, nullptr).info(::com::quandrel::veltor::util::LogCategory::level())
