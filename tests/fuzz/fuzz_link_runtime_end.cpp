// The runtime's end of the link: a fresh link connects to a local server of this process,
// which writes the stream and closes. The link must take the whole stream, hand on only
// envelopes with a type, and end (its socket unconnected) within a bound.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "link_input.h"
#include "manager/app_ipc_manager.h"

namespace {

using com::quandrel::veltor::manager::AppIpcManager;

constexpr int kBoundMs = 10000;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

struct Process {
  Process() {
    static int argc = 1;
    static char name[] = "fuzz_link_runtime_end";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QCoreApplication>(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    server.listen(folder.filePath(QStringLiteral("l.sock")));
  }
  std::unique_ptr<QCoreApplication> application;
  QTemporaryDir folder;
  QLocalServer server;
};

Process* process = nullptr;

// Runs the event loop until `done` holds; false at the bound.
template <typename Done>
bool RunUntil(Done done) {
  QDeadlineTimer deadline(kBoundMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  process = new Process;
  Check(process->server.isListening(), "the local server listens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stream = LinkStreamOf(std::string_view(reinterpret_cast<const char*>(data), size));
  auto link = std::make_unique<AppIpcManager>();
  QObject::connect(link.get(), &AppIpcManager::IpcMessage, [](const std::string& type, const nlohmann::json&) {
    Check(!type.empty(), "a message without a type was handed on");
  });
  link->ConnectToWrapper(process->server.fullServerName().toStdString(), nlohmann::json::object());
  Check(RunUntil([] { return process->server.hasPendingConnections(); }), "the link connects");
  std::unique_ptr<QLocalSocket> peer(process->server.nextPendingConnection());
  peer->setParent(nullptr);
  auto* socket = link->findChild<QLocalSocket*>();
  Check(RunUntil([socket] { return socket->state() == QLocalSocket::ConnectedState; }), "the link is up");
  peer->write(stream.data(), static_cast<qint64>(stream.size()));
  Check(RunUntil([&peer] { return peer->bytesToWrite() == 0 || peer->state() != QLocalSocket::ConnectedState; }),
        "the link takes the stream");
  peer->disconnectFromServer();
  Check(RunUntil([socket] { return socket->state() == QLocalSocket::UnconnectedState; }),
        "the link ends with its peer");
  link->Close();
  return 0;
}
