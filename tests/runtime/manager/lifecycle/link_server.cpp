/*
 * Plays the listening end of the link inside the test process. The constructor starts listening,
 * and the connection is accepted by the first call that needs it, since the waiting and sending
 * methods begin with WaitForConnection. From then on OnReadyRead turns incoming bytes into
 * envelopes in received_, which First and the waits search. That happens while an event loop runs,
 * so a test that merely reads received() sees nothing new.
 */
#include "link_server.h"

#include <QTest>

#include "ipc_frame.h"
#include "sealed_text.h"

namespace platform = com::quandrel::veltor::platform;

LinkServer::LinkServer() { server_.listen(dir_.filePath(QStringLiteral("sdk.sock"))); }

LinkServer::~LinkServer() { Close(); }

bool LinkServer::WaitForConnection() {
  // True means a connection was accepted at some time, not that the peer is still there;
  // WaitForPeerClose answers that.
  if (socket_) return true;
  // A runtime connects once its engine is up, which takes long under the sanitizers on a
  // busy machine.
  if (!server_.hasPendingConnections() && !server_.waitForNewConnection(60000)) return false;
  socket_ = server_.nextPendingConnection();
  if (!socket_) return false;
  QObject::connect(socket_, &QLocalSocket::readyRead, socket_, [this] { OnReadyRead(); });
  QObject::connect(socket_, &QLocalSocket::disconnected, socket_, [this] { peer_closed_ = true; });
  // Bytes that came in before the handler was connected raise no further signal, so they are
  // fetched here.
  OnReadyRead();
  return true;
}

// A read can end in the middle of a frame or hold several, so the bytes go through the decoder and
// the loop takes out every body that is complete.
void LinkServer::OnReadyRead() {
  if (!socket_) return;
  const QByteArray bytes = socket_->readAll();
  decoder_.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  while (std::optional<std::string> body = decoder_.NextBody()) received_.push_back(platform::ParseMessage(*body));
}

bool LinkServer::WaitForEnvelopes(std::size_t count, int timeout_ms) {
  if (!WaitForConnection()) return false;
  return QTest::qWaitFor([this, count] { return received_.size() >= count; }, timeout_ms);
}

nlohmann::json LinkServer::First(const std::string& type) const {
  for (const nlohmann::json& envelope : received_) {
    if (envelope.value("type", "") == type) return envelope;
  }
  return nullptr;
}

// An envelope that arrived earlier counts too, so waiting twice for one type returns the same
// first envelope. A test that needs a later one has to search received().
nlohmann::json LinkServer::WaitFor(const std::string& type, int timeout_ms) {
  if (!WaitForConnection()) return nullptr;
  if (!QTest::qWaitFor([this, &type] { return !First(type).is_null(); }, timeout_ms)) return nullptr;
  return First(type);
}

QByteArray LinkServer::Frame(const nlohmann::json& envelope) {
  const std::optional<std::string> frame = platform::EncodeFrame(envelope);
  return frame ? QByteArray::fromStdString(*frame) : QByteArray();
}

QByteArray LinkServer::FrameOfText(const std::string& text) {
  const std::string body = platform::SealText(text).value_or(std::string());
  QByteArray frame(4, '\0');
  const auto size = static_cast<uint32_t>(body.size());
  // The header is the body length with the highest byte first: 258 bytes give 0, 0, 1, 2.
  frame[0] = static_cast<char>(size >> 24);
  frame[1] = static_cast<char>(size >> 16);
  frame[2] = static_cast<char>(size >> 8);
  frame[3] = static_cast<char>(size);
  return frame + QByteArray::fromStdString(body);
}

void LinkServer::SendEnvelope(const nlohmann::json& envelope) { SendRaw(Frame(envelope)); }

void LinkServer::Send(const std::string& type, const nlohmann::json& data) {
  SendEnvelope(platform::MakeSdkEnvelope(type, data));
}

void LinkServer::SendRaw(const QByteArray& bytes) {
  if (!WaitForConnection()) return;
  socket_->write(bytes);
  // Starts writing now, so a test need not return to the event loop first.
  socket_->flush();
}

void LinkServer::StopReading() {
  if (!WaitForConnection()) return;
  // 0 would mean an unlimited buffer, so 1 is the tightest limit; beyond it, data stays in the
  // system's socket buffer until the peer can write no more.
  socket_->setReadBufferSize(1);
  QObject::disconnect(socket_, &QLocalSocket::readyRead, nullptr, nullptr);
}

void LinkServer::ResumeReading() {
  if (!WaitForConnection()) return;
  socket_->setReadBufferSize(0);
  QObject::connect(socket_, &QLocalSocket::readyRead, socket_, [this] { OnReadyRead(); });
  // What waited during the pause may raise no new signal, so the first read is made by hand.
  OnReadyRead();
}

bool LinkServer::WaitForPeerClose(int timeout_ms) {
  if (!WaitForConnection()) return false;
  return QTest::qWaitFor([this] { return peer_closed_ || socket_->state() != QLocalSocket::ConnectedState; },
                         timeout_ms);
}

void LinkServer::Close() {
  if (socket_) socket_->abort();
  // Deleting clears the QPointer, so the destructor can call Close again after a test already did.
  delete socket_.data();
  server_.close();
}
