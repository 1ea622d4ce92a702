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

}  // namespace com::quandrel::veltor::platform
