#include <cstdio>
#include <cstdlib>

#include "client_manager.h"
#include "library_state.h"
#include "local_server.h"
#include "parameter_files.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

std::atomic<bool> SoUnloaded{false};

void on_load() {
  ClientManager::Instance();
  std::fputs("[VelTor] Library loaded. Initializing resources.\n", stdout);
  std::fflush(stdout);
  std::atexit(on_unload);
}

// The registry and its threads are left alone: detached readers and workers may still run
// while the process exits, so nothing they use is destroyed here. What this process put on
// disk for its runtimes goes: the server's socket and the parameter files no runtime read.
void on_unload() {
  SoUnloaded.store(true, std::memory_order_release);
  RemoveServerSocket();
  wrapper::ParameterFiles::Instance().RemoveAll();
  logger::SetClosed(true);
  logger::FlushAndStop();
}

namespace {

__attribute__((constructor)) void LoadHook() { on_load(); }

}  // namespace

}  // namespace com::quandrel::veltor::platform
