#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::service {

// Hands one event of a native service (a chunk arrived, a datagram came in, a player changed
// state, ...) to the applet's service view: the payload is written as compact JSON and the
// service page's slot "CallServiceSubscribeHandler" (event name, JSON text, view id 0) is
// called by name. Before the service page exists the event is dropped. On the main thread the
// slot runs before this returns; from another thread the call is queued.
void PublishServiceEvent(const QString& event, const nlohmann::json& payload);

}  // namespace com::quandrel::veltor::service
