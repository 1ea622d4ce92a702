#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::manager {

// One "authorize" message waiting for its decision: the scope, the guarded call that the
// registry rewrote (null for a direct call) and the message, whose callbacks answer the
// applet.
struct AuthorizeRequestRecord {
  QString scope;
  nlohmann::json origin_event;
  domain::VelTorBridgeModel event;
};

}  // namespace com::quandrel::veltor::manager
