/*
 * Fills the bridge record from JSON and registers it for queued calls. The constructor runs
 * FromJson over default members, so each field that cannot be read stays empty or zero.
 */
#include "domain/veltor_bridge_model.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::domain {

namespace JsonUtil = util::JsonUtil;

VelTorBridgeModel::VelTorBridgeModel(const nlohmann::json& value) { FromJson(value); }

void VelTorBridgeModel::FromJson(const nlohmann::json& value) {
  C = JsonUtil::GetString(value, "C");
  event = JsonUtil::GetString(value, "event");
  paramsString = JsonUtil::GetString(value, "paramsString");
  command = JsonUtil::GetString(value, "command");
  extraCommand = JsonUtil::GetString(value, "extraCommand");
  data = JsonUtil::GetString(value, "data");
  type = JsonUtil::GetString(value, "type");
  callbackId = JsonUtil::GetInt64(value, "callbackId", 0);
  // The id list travels as a text holding a JSON array, not as an array.
  const QString ids = JsonUtil::GetString(value, "webviewIds");
  // Returning here keeps Parse from logging a warning for a message that simply has no ids.
  if (ids.isEmpty()) return;
  const nlohmann::json list = JsonUtil::Parse(ids.toStdString());
  if (!list.is_array()) return;
  // Ids are appended in order, and an element that is not a string becomes an empty entry: ["12",
  // 7] gives "12" and "".
  for (const auto& id : list) webviewIds.append(JsonUtil::ToQString(id));
}

void VelTorBridgeModel::RegisterMetaType() {
  PageModel::RegisterMetaType();
  qRegisterMetaType<VelTorBridgeModel>("VelTorBridgeModel");
  qRegisterMetaType<VelTorBridgeModel>();
}

}  // namespace com::quandrel::veltor::domain
