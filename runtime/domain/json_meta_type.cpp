/*
 * Registers the JSON value type with Qt; the function-local statics make later calls do nothing,
 * even across threads.
 */
#include "domain/json_meta_type.h"

namespace com::quandrel::veltor::domain {

void RegisterJsonMetaType() {
  static const int kType = qRegisterMetaType<nlohmann::json>("nlohmann::json");
  static const int kAlias = qRegisterMetaType<nlohmann::json>("json");
  Q_UNUSED(kType);
  Q_UNUSED(kAlias);
}

}  // namespace com::quandrel::veltor::domain
