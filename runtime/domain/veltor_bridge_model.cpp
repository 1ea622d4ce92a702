#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::domain {

void VelTorBridgeModel::RegisterMetaType() {
  qRegisterMetaType<VelTorBridgeModel>("VelTorBridgeModel");
  qRegisterMetaType<VelTorBridgeModel>();
}

}  // namespace com::quandrel::veltor::domain
