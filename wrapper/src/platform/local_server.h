#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ipc_connection.h"

namespace com::quandrel::veltor::platform {

// The socket path runtimes connect to: a private socket folder (see SelectSocketFolder,
// chosen once per process) and the host's process id + ".sock". Empty when no private
// folder can be had.
std::string ChooseSocketPath();

// Removes the sockets (and temporary socket folders) that hosts which are gone left behind.
void RemoveStaleSocketsOfDeadHosts();

// Removes the server's socket file, and its folder when it was made for this process alone:
// at unload, no runtime can be served any more.
void RemoveServerSocket();

// The path the server was started on, or (before that) the one it would choose.
std::string CurrentSocketPath();

// True while an accept thread serves the socket. A server that could not start, or whose
// accept loop ended, is started again by the next start road that needs it.
bool ServerRunning();

// Binds and listens on `path`, then accepts on a thread of its own and returns at once;
// false when the socket or the thread could not be made.
bool StartServerThread(const std::string& path);

// Binds and listens on `path` and accepts on the calling thread until accepting fails.
int StartLocalServer(const std::string& path);

// The listening socket (close-on-exec, backlog 5) on `path`, or -1 (logged). A path that
// does not fit a socket address is refused, never cut: runtimes connect to the whole path.
int OpenListeningSocket(const std::string& path);

// Waits until every link the process `pid` opened has been read to its end (its reader has
// handled all it sent); false at the limit. Call only while `pid` is not reaped, so that the
// id is still that process's.
bool WaitForLinksOfProcess(pid_t pid, std::chrono::milliseconds limit);

// Pauses the accept loop while the process (or the system) is out of descriptors.
void AcceptBackOff();

// Hands every connection of our own user to a reader thread of its own; peers of other
// users are closed at once. When no descriptor is left for a connection (EMFILE, ENFILE,
// ENOBUFS, ENOMEM) it calls `back_off` and accepts again; it returns only when accepting
// fails otherwise.
int AcceptLoop(int server, const std::function<void()>& back_off = AcceptBackOff);

// Body of one connection's reader thread.
void WorkerThread(std::shared_ptr<IpcConnection> connection);

}  // namespace com::quandrel::veltor::platform
