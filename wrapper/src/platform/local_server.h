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

// Starts the accept thread on `path` and returns at once; false when no thread could be made.
bool StartServerThread(const std::string& path);

// Body of the accept thread: binds, listens, and hands every connection of our own user to a
// reader thread of its own. Peers of other users are closed at once.
int StartLocalServer(const std::string& path);

// Body of one connection's reader thread.
void WorkerThread(std::shared_ptr<IpcConnection> connection);

}  // namespace com::quandrel::veltor::platform
