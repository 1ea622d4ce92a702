#pragma once

#include <memory>
#include <string>

#include "ipc_connection.h"

namespace com::quandrel::veltor::platform {

// The socket path runtimes connect to: a private socket folder (see SelectSocketFolder) and
// the host's process id + ".sock". Empty when no private folder can be had.
std::string ChooseSocketPath();

// The path the server was started on, or (before that) the one it would choose.
std::string CurrentSocketPath();

// Binds and listens on `path`, then accepts on a thread of its own and returns at once;
// false when the socket or the thread could not be made.
bool StartServerThread(const std::string& path);

// Binds and listens on `path` and accepts on the calling thread until accepting fails.
int StartLocalServer(const std::string& path);

// The listening socket (close-on-exec, backlog 5) on `path`, or -1 (logged).
int OpenListeningSocket(const std::string& path);

// Hands every connection of our own user to a reader thread of its own; peers of other
// users are closed at once. Returns only when accepting fails.
int AcceptLoop(int server);

// Body of one connection's reader thread.
void WorkerThread(std::shared_ptr<IpcConnection> connection);

}  // namespace com::quandrel::veltor::platform
