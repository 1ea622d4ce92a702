#include "local_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "client_manager.h"
#include "frame_decoder.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "json_read.h"
#include "library_state.h"
#include "no_destructor.h"
#include "peer_check.h"
#include "platform_paths.h"
#include "socket_folder.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {
namespace {

// The longest path a socket address holds, its terminating zero not counted.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);

// The folder temporary socket folders are made in, and where dead hosts' folders are found.
constexpr char kTempBase[] = "/tmp";

struct ServerState {
  std::mutex mutex;
  std::string folder;          // chosen once per process (while it stays private)
  bool folder_is_temporary = false;
  pid_t chosen_by = 0;         // the process the folder was chosen for
  std::string path;            // the socket the server listens on
  std::atomic<bool> running{false};
};

ServerState& TheServerState() {
  static utils::NoDestructor<ServerState> state;
  return *state;
}

// The links being read, by the process id of the peer that opened them: a runtime's end is
// judged only once everything it sent before it ended has been read.
struct OpenLinks {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<pid_t, int> by_process;
  int listening = -1;  // the server's socket while its accept loop runs
};

OpenLinks& Links() {
  static utils::NoDestructor<OpenLinks> links;
  return *links;
}

pid_t PeerPid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials)) return 0;
  return credentials.pid;
}

void LinkOpened(pid_t pid) {
  std::lock_guard<std::mutex> lock(Links().mutex);
  ++Links().by_process[pid];
  Links().changed.notify_all();
}

// Notes the server's socket (or, with `replaced` given, forgets it when it is that one).
void SetListening(int fd, int replaced = -1) {
  std::lock_guard<std::mutex> lock(Links().mutex);
  if (replaced >= 0 && Links().listening != replaced) return;
  Links().listening = fd;
  Links().changed.notify_all();
}

// A connection waits in the server's backlog, not accepted yet (under the links' lock).
bool ConnectionWaiting() {
  if (Links().listening < 0) return false;
  pollfd ready{Links().listening, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

void LinkRead(pid_t pid) {
  std::lock_guard<std::mutex> lock(Links().mutex);
  auto found = Links().by_process.find(pid);
  if (found != Links().by_process.end() && --found->second <= 0) Links().by_process.erase(found);
  Links().changed.notify_all();
}

enum class ReadOutcome { kOk, kClosed, kError };

// What one read may take: a frame of the usual size and whatever followed it.
constexpr std::size_t kReadChunk = 64 * 1024;

// Hands the decoder whatever the socket has, waiting for at least one byte.
ReadOutcome ReadSome(int fd, std::vector<char>& chunk, FrameDecoder& decoder) {
  for (;;) {
    if (IsUnloaded()) return ReadOutcome::kError;
    const ssize_t result = ::read(fd, chunk.data(), chunk.size());
    if (result > 0) {
      decoder.Append(chunk.data(), static_cast<std::size_t>(result));
      return ReadOutcome::kOk;
    }
    if (result == 0) return ReadOutcome::kClosed;
    if (errno != EINTR) return ReadOutcome::kError;
  }
}

// The next frame body. A frame usually arrives whole, so one read serves header and body.
ReadOutcome NextFrameBody(int fd, std::vector<char>& chunk, FrameDecoder& decoder, std::string& body) {
  for (;;) {
    if (std::optional<std::string> next = decoder.NextBody()) {
      logger::Trace("total {}", next->size());
      body = std::move(*next);
      return ReadOutcome::kOk;
    }
    if (decoder.failed()) return ReadOutcome::kError;
    const ReadOutcome outcome = ReadSome(fd, chunk, decoder);
    if (outcome != ReadOutcome::kOk) return outcome;
  }
}

void EnsureDataDir() {
  const std::string data_dir = GetVeltorDataDir();
  struct stat info {};
  if (::stat(data_dir.c_str(), &info) != 0) ::mkdir(data_dir.c_str(), 0700);
}

}  // namespace

std::string ChooseSocketPath() {
  ServerState& state = TheServerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.folder.empty() || !IsPrivateFolder(state.folder)) {
    state.folder = SelectSocketFolder(RuntimeDirSocketFolder(), kTempBase, &state.folder_is_temporary);
    state.chosen_by = ::getpid();
  }
  if (state.folder.empty()) return {};
  return state.folder + "/" + std::to_string(::getpid()) + ".sock";
}

void RemoveStaleSocketsOfDeadHosts() {
  int removed = RemoveStaleSockets(RuntimeDirSocketFolder());
  removed += RemoveStaleSocketFolders(kTempBase);
  if (removed > 0) logger::Info("removed {} sockets of hosts that are gone", removed);
}

void RemoveServerSocket() {
  ServerState& state = TheServerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A forked child that exits runs our exit handler too: what it removed would be its parent's.
  if (state.chosen_by != ::getpid()) return;
  if (!state.path.empty()) ::unlink(state.path.c_str());
  state.path.clear();
  // A folder made for this process alone goes with it; rmdir leaves one that holds more.
  if (state.folder_is_temporary && !state.folder.empty()) ::rmdir(state.folder.c_str());
  state.folder.clear();
}

std::string CurrentSocketPath() {
  {
    std::lock_guard<std::mutex> lock(TheServerState().mutex);
    if (!TheServerState().path.empty()) return TheServerState().path;
  }
  return ChooseSocketPath();
}

bool ServerRunning() { return TheServerState().running.load(); }

bool StartServerThread(const std::string& path) {
  // Listening starts before the first runtime is spawned, so its connect cannot come early.
  const int server = OpenListeningSocket(path);
  if (server < 0) return false;
  TheServerState().running.store(true);
  {
    std::lock_guard<std::mutex> lock(TheServerState().mutex);
    TheServerState().path = path;
    TheServerState().chosen_by = ::getpid();
  }
  try {
    std::thread([server] {
      // Our own socket is bound first, so the sweep can never take it for a dead host's.
      RemoveStaleSocketsOfDeadHosts();
      SetListening(server);
      AcceptLoop(server);
      TheServerState().running.store(false);
    }).detach();
  } catch (const std::system_error& error) {
    logger::Error("server thread not created: {}", error.what());
    TheServerState().running.store(false);
    ::close(server);
    ::unlink(path.c_str());
    std::lock_guard<std::mutex> lock(TheServerState().mutex);
    TheServerState().path.clear();
    return false;
  }
  return true;
}

int StartLocalServer(const std::string& path) {
  const int server = OpenListeningSocket(path);
  return server < 0 ? -1 : AcceptLoop(server);
}

int OpenListeningSocket(const std::string& path) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) {
    logger::Error("create sock error...");
    return -1;
  }
  EnsureDataDir();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() > kMaxSocketPath) {
    logger::Error("socket path longer than {} bytes: {}", kMaxSocketPath, path);
    ::close(server);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(address.sun_path);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(address.sun_path));
  const int bound = ::bind(server, reinterpret_cast<sockaddr*>(&address), length);
  if (bound != 0) {
    logger::Error("bind sock error... {} {}", bound, path);
    ::close(server);
    return -1;
  }
  if (::listen(server, 5) != 0) {
    logger::Error("listen sock error...");
    ::close(server);
    return -1;
  }
  return server;
}

bool WaitForLinksOfProcess(pid_t pid, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(Links().mutex);
  // A link the process opened may still wait to be accepted: the backlog is emptied first.
  return Links().changed.wait_for(lock, limit,
                                  [pid] { return !ConnectionWaiting() && Links().by_process.count(pid) == 0; });
}

void AcceptBackOff() { std::this_thread::sleep_for(kAcceptBackOff); }

int AcceptLoop(int server, const std::function<void()>& back_off) {
  for (;;) {
    logger::Info("Waiting for a connection...");
    const int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal delivered to the host must not end the server for good.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the connection waits in the backlog until some are free again.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        logger::Error("accept: no descriptor left ({}), trying again", errno);
        if (back_off) back_off();
        continue;
      }
      logger::Error("StartLocalServer exit accept sock error...");
      SetListening(-1, server);
      ::close(server);
      return -1;
    }
    if (!PeerIsSameUser(fd)) {
      logger::Warn("refused a connection of another user");
      ::close(fd);
      continue;
    }
    const pid_t peer = PeerPid(fd);
    auto connection = std::make_shared<IpcConnection>(fd, peer);
    LinkOpened(peer);
    try {
      std::thread([connection, peer] {
        WorkerThread(connection);
        LinkRead(peer);
      }).detach();
    } catch (const std::system_error& error) {
      logger::Error("reader thread not created: {}", error.what());
      LinkRead(peer);
      continue;
    }
    logger::Info("Connected.");
  }
}

void WorkerThread(std::shared_ptr<IpcConnection> connection) {
  // Every app id announced on this connection (a pre-started runtime's "pending_" id first):
  // each client bound to it ends with it, or it would keep the link and its workers forever.
  std::vector<std::string> connection_appids;
  std::vector<char> chunk(kReadChunk);
  FrameDecoder decoder;
  std::string body;
  for (;;) {
    const ReadOutcome outcome = NextFrameBody(connection->fd(), chunk, decoder, body);
    if (outcome != ReadOutcome::kOk) {
      ClientManager* manager = ClientManager::Instance();
      for (const std::string& appid : connection_appids) {
        if (manager == nullptr) break;
        if (outcome == ReadOutcome::kClosed) {
          manager->OnClientClose(appid, connection);
        } else {
          manager->OnClientError(appid, connection);
        }
      }
      return;
    }
    FrameBodyFault fault = FrameBodyFault::kNone;
    nlohmann::json envelope = ParseMessage(body, &fault);
    if (fault == FrameBodyFault::kTooDeep) {
      logger::Error("frame dropped: JSON nested deeper than {} levels", kMaxPeerJsonDepth);
      continue;
    }
    if (!envelope.is_object() || envelope.empty()) continue;
    if (JsonText(envelope, "type") == kIpcMessageInit) {
      const std::string appid = JsonText(envelope, "appid");
      const bool known = std::find(connection_appids.begin(), connection_appids.end(), appid) != connection_appids.end();
      if (!appid.empty() && !known) connection_appids.push_back(appid);
    }
    // Routing returns once the client's queue has room: until then nothing more is read, and
    // the runtime waits with what it still has to send.
    if (ClientManager* manager = ClientManager::Instance()) {
      manager->OnMessage(std::move(envelope), connection, body.size());
    }
  }
}

}  // namespace com::quandrel::veltor::platform
