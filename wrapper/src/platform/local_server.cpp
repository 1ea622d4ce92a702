#include "local_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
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

struct ServerState {
  std::mutex mutex;
  std::string path;
  std::atomic<bool> running{false};
};

ServerState& TheServerState() {
  static utils::NoDestructor<ServerState> state;
  return *state;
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
  const std::string folder = SelectSocketFolder(PrimarySocketFolder(), FallbackSocketFolder());
  if (folder.empty()) return {};
  return folder + "/" + std::to_string(::getpid()) + ".sock";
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
  try {
    std::thread([server] {
      AcceptLoop(server);
      TheServerState().running.store(false);
    }).detach();
  } catch (const std::system_error& error) {
    logger::Error("server thread not created: {}", error.what());
    TheServerState().running.store(false);
    ::close(server);
    return false;
  }
  std::lock_guard<std::mutex> lock(TheServerState().mutex);
  TheServerState().path = path;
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
      ::close(server);
      return -1;
    }
    if (!PeerIsSameUser(fd)) {
      logger::Warn("refused a connection of another user");
      ::close(fd);
      continue;
    }
    auto connection = std::make_shared<IpcConnection>(fd);
    try {
      std::thread([connection] { WorkerThread(connection); }).detach();
    } catch (const std::system_error& error) {
      logger::Error("reader thread not created: {}", error.what());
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
    if (ClientManager* manager = ClientManager::Instance()) manager->OnMessage(std::move(envelope), connection);
  }
}

}  // namespace com::quandrel::veltor::platform
