#include "domain/json_meta_type.h"

namespace com::quandrel::veltor::domain {

void RegisterJsonMetaType() {
  static const int kType = qRegisterMetaType<nlohmann::json>("json");
  Q_UNUSED(kType);
}

}  // namespace com::quandrel::veltor::domain
