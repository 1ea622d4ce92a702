#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ipc_connection.h"
#include "veltor_api.h"
#include "veltor_workers.h"

namespace com::quandrel::veltor::platform {

struct LifecycleHandlerType {
  VelTorLifecycleHandler handler = nullptr;
  void* user_data = nullptr;
};

// One runtime link, bound by the runtime's "init". The registry's lock guards the fields
// that change after binding (handed_over, the close callback). The host's requests to it wait
// in the registry's table of pending requests.
struct Client {
  Client() = default;
  // Ends the connection (the runtime sees its link close) and stops the worker pool, whose
  // jobs that must not be lost still run.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the worker pool with the larger of `count` and 1 threads.
  void StartWorkers(int count);

  std::string appid;
  std::string appstore;
  std::string identify;
  std::string mutexname;
  std::string applet_file_path;
  bool handed_over = false;
  // Set when the runtime's first "lifecycle_closed" was queued (under the registry's lock).
  bool closed_message_queued = false;
  std::shared_ptr<IpcConnection> connection;
  std::map<int, LifecycleHandlerType> lifecycle_handlers;
  std::shared_ptr<VelTorWorkers> workers;
  // How long the host's requests to this runtime wait for its answer (the store's
  // "request_timeout_ms", read when the runtime binds).
  std::chrono::milliseconds request_timeout{0};
  VelTorCloseCallback close_callback = nullptr;
  void* close_user_data = nullptr;
  // The sealed parameter file this runtime read (removed from disk once it said "init"),
  // kept so that a restart can hand it to the runtime that replaces this one.
  std::string parameter_folder;
  std::string parameter_text;
  // A pending runtime handed an applet: the parameter file written for that applet, removed
  // should the runtime end before it announces the applet.
  std::uint64_t handover_file = 0;
  std::string handover_appid;
  // Set when the link of a runtime still pending ended (under the registry's lock).
  bool pending_link_ended = false;
};

// What the host registered for an applet before its runtime connected.
struct ClientCache {
  std::map<int, LifecycleHandlerType> lifecycle_handlers;
  int worker_count = 0;
};

enum ClientCallbackKind {
  kRuntimeApiCall = 0,     // the runtime called a host API; the host answers
  kRuntimeProxyCall = 1,   // the runtime called a proxy method; the host answers
  kHostRequest = 2,        // the host asked the runtime; its result callback hears the answer
  kBackRequest = 3,        // veltor_invoke_back; its back handler hears the answer
  kCustomInfoRequest = 4,  // veltor_applet_proc_info; its custom-info handler hears the answer
};

// The host's back-button and custom-info handlers (both have this form).
using HookHandler = int (*)(const char* appid, const char* data, void* user_data);

// One pending request; an empty appid means the store holds nothing under the id. A request
// belongs to the connection of the runtime it came from or went to: a runtime that replaces
// that one (a restart, a second runtime announcing the applet) never sees it. A request of
// the host (kinds 2 to 4) is answered exactly once: by the runtime, at its deadline, or when
// its runtime goes; whichever takes it out of the table first.
struct ClientCallback {
  std::string appid;
  VelTorResultCallback callback = nullptr;
  void* user_data = nullptr;
  int peer_id = 0;
  ClientCallbackKind kind = kRuntimeApiCall;
  std::weak_ptr<IpcConnection> connection;
  HookHandler hook = nullptr;
  // Where the host's callback runs: the pool of the runtime asked.
  std::shared_ptr<VelTorWorkers> workers{};
  std::chrono::steady_clock::time_point deadline{};

  bool IsHostRequest() const { return kind == kHostRequest || kind == kBackRequest || kind == kCustomInfoRequest; }
  // Hands `text` to the host: the hook or the result callback.
  void Answer(const char* text) const;
};

}  // namespace com::quandrel::veltor::platform
