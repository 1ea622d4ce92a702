#pragma once

#include <QMetaType>
#include <nlohmann/json.hpp>

// JSON values travel in signals (records of the privacy service, dialog answers) as the meta
// type "nlohmann::json", also known by the short name "json"; queued connections and signal
// spies need it registered.
Q_DECLARE_METATYPE(nlohmann::json)

namespace com::quandrel::veltor::domain {

// Registers nlohmann::json with Qt's meta-type system under the name "nlohmann::json" and the
// alias "json". Idempotent.
void RegisterJsonMetaType();

}  // namespace com::quandrel::veltor::domain
