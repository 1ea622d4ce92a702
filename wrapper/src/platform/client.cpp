/*
 * Ends a client by shutting its link down before its pool stops, keeps the pool at one thread or
 * more, and prefers a hook over the result callback.
 */
#include "client.h"

#include <algorithm>

namespace com::quandrel::veltor::platform {

Client::~Client() {
  if (connection) connection->Shutdown();
  if (workers) workers->Stop();
}

void Client::StartWorkers(int count) {
  workers = std::make_shared<VelTorWorkers>();
  workers->Init(std::max(count, 1));
}

void ClientCallback::Answer(const char* text) const {
  if (hook != nullptr) {
    hook(appid.c_str(), text, user_data);
  } else if (callback != nullptr) {
    callback(text, user_data);
  }
}

}  // namespace com::quandrel::veltor::platform
