/*
 * Each accessor owns one function-local static category, built on its first call, so VT_LOG also
 * works from other static initialisers and the returned references stay valid until shutdown. The
 * text given to the constructor is the name that Qt's filter rules match.
 */
#include "domain/log_category.h"

namespace com::quandrel::veltor::util {

const QLoggingCategory& LogCategory::Trace() {
  static const QLoggingCategory category("trace");
  return category;
}

const QLoggingCategory& LogCategory::Debug() {
  static const QLoggingCategory category("debug");
  return category;
}

const QLoggingCategory& LogCategory::Info() {
  static const QLoggingCategory category("info");
  return category;
}

const QLoggingCategory& LogCategory::Warning() {
  static const QLoggingCategory category("warning");
  return category;
}

const QLoggingCategory& LogCategory::Error() {
  static const QLoggingCategory category("error");
  return category;
}

const QLoggingCategory& LogCategory::Critical() {
  static const QLoggingCategory category("critical");
  return category;
}

}  // namespace com::quandrel::veltor::util
