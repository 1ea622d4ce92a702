/*
 * Moves JSON messages over one local socket, framed in both directions. ConnectToWrapper opens the
 * socket, and OnConnected checks the peer, sends "init" and then writes the frames Send held back
 * meanwhile. Incoming bytes go through OnReadyRead and the decoder to OnMessage, which emits
 * IpcMessage. Two flags end traffic differently: failed_ stops reading and writing after a fault
 * that is still reported to listeners, while closed_ also silences the reports.
 */
#include "manager/app_ipc_manager.h"

#include <QTimer>

#include "app/logging.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "ipc_frame.h"
#include "ipc_message_types.h"
#include "peer_check.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
using nlohmann::json;

namespace {

// What a log line may show of a received message: proxy answers carry host data (cookies,
// user profiles), so only their size; everything else with its secrets masked.
QString LoggedMessage(const std::string& type, const json& message, std::size_t size) {
  if (type == platform::kIpcMessageRequestProxyMethod) {
    return QString::fromStdString(type) + QStringLiteral(" size: ") + QString::number(size);
  }
  return JsonUtil::Dump(util::Logging::MaskedSecrets(message));
}

}  // namespace

AppIpcManager& AppIpcManager::Instance() {
  static AppIpcManager instance;
  return instance;
}

AppIpcManager::AppIpcManager() = default;

AppIpcManager::~AppIpcManager() = default;

void AppIpcManager::ConnectToWrapper(const std::string& server_name, const json& init_data) {
  VT_LOG(Debug) << "ConnectToWrapper data :" << JsonUtil::Dump(util::Logging::MaskedSecrets(init_data));
  // socket_ is not reset after a failure or a close, so an instance connects once in its life and
  // a later call is ignored too.
  if (socket_ != nullptr) {
    VT_LOG(Warning) << "ConnectToWrapper: already connecting, ignored";
    return;
  }
  socket_ = new QLocalSocket(this);
  // Created before the socket's signals are connected, because FailLink and OnBytesWritten use the
  // timer without a null check.
  write_timer_ = new QTimer(this);
  write_timer_->setSingleShot(true);
  connect(write_timer_, &QTimer::timeout, this, [this] { FailLink("write stalled"); });
  // These handlers are attached before connectToServer, which may succeed or fail, and emit,
  // before it returns.
  connect(socket_, &QLocalSocket::disconnected, this, &AppIpcManager::OnDisconnected);
  connect(socket_, &QLocalSocket::errorOccurred, this, &AppIpcManager::OnErrorOccurred);
  // init_data is captured by copy: the connection may come up after the caller's object is gone.
  connect(socket_, &QLocalSocket::connected, this, [this, init_data] { OnConnected(init_data); });
  connect(socket_, &QLocalSocket::bytesWritten, this, &AppIpcManager::OnBytesWritten);
  const QString name = QString::fromStdString(server_name);
  VT_LOG(Info) << "ConnectToWrapper: connectToServer " << name;
  socket_->connectToServer(name, QIODevice::ReadWrite);
  connect(socket_, &QLocalSocket::readyRead, this, &AppIpcManager::OnReadyRead);
}

void AppIpcManager::OnConnected(const json& init_data) {
  if (closed_) {
    VT_LOG(Info) << "ipc closed, ignore ipc connected";
    return;
  }
  // The socket folder is private, but only a peer of our own user may drive this process.
  if (!platform::PeerIsSameUser(static_cast<int>(socket_->socketDescriptor()))) {
    FailLink("peer runs as another user");
    return;
  }
  // Without an app id no "init" goes out, but the held frames below are still written.
  const json appid = JsonUtil::GetValue(init_data, "appid");
  if (appid.is_string() && !appid.get_ref<const std::string&>().empty()) {
    Send(platform::kIpcMessageInit, init_data, 0);
  }
  std::vector<std::string> early;
  // The list is emptied before the first write. These frames go straight to WriteFrame, so the
  // bound on pending bytes is not applied to them; kEarlyFrames limits their number instead.
  early.swap(early_frames_);
  for (const std::string& frame : early) WriteFrame(frame);
  VT_LOG(Info) << "ConnectToWrapper: success";
}

void AppIpcManager::OnDisconnected() {
  if (closed_) {
    VT_LOG(Info) << "ipc closed, ignore ipc disconnected";
    return;
  }
  VT_LOG(Info) << "ConnectToWrapper: disconnected";
  // A peer that closes can raise errorOccurred as well as this signal, so listeners have to cope
  // with a second "shutdown".
  emit IpcMessage(platform::kIpcMessageShutdown, json());
}

void AppIpcManager::OnErrorOccurred(QLocalSocket::LocalSocketError error) {
  if (closed_) {
    VT_LOG(Info) << "ipc closed, ignore ipc errorOccurred";
    return;
  }
  VT_LOG(Error) << "ConnectToWrapper: errorOccurred " << error;
  emit IpcMessage(platform::kIpcMessageShutdown, json());
}

void AppIpcManager::OnReadyRead() {
  if (failed_ || socket_ == nullptr) return;
  // Reads do not follow frame boundaries: one may end inside a frame or bring several, so the
  // bytes are collected in the decoder and complete bodies are taken in a loop.
  const QByteArray bytes = socket_->readAll();
  decoder_.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  while (std::optional<std::string> body = decoder_.NextBody()) OnMessage(*body);
  // A length of 0 or above the cap: nothing of it was allocated, and the stream cannot be
  // resynchronised.
  if (decoder_.failed()) FailLink("frame length out of range");
}

void AppIpcManager::OnMessage(const std::string& body) {
  platform::FrameBodyFault fault = platform::FrameBodyFault::kNone;
  const json message = platform::ParseMessage(body, &fault);
  // A bad body costs only this message, since the frame's length was sound and the next frame can
  // still be found. A bad length ends the link in OnReadyRead instead.
  if (fault != platform::FrameBodyFault::kNone) {
    VT_LOG(Warning) << "is_discarded frame, size:" << body.size()
                    << (fault == platform::FrameBodyFault::kNotSealed ? "not sealed"
                        : fault == platform::FrameBodyFault::kTooDeep ? "nested too deep"
                                                                       : "not json");
    return;
  }
  const std::string type = JsonUtil::GetStdString(message, "type");
  if (type.empty()) {
    VT_LOG(Warning) << "msg type is empty";
    return;
  }
  // The key must be there, but its value may be null; listeners get it as it is.
  if (!message.is_object() || !message.contains("data")) {
    VT_LOG(Warning) << "data is empty";
    return;
  }
  VT_LOG(Debug).noquote() << "OnMessage" << LoggedMessage(type, message, body.size());
  // Checked for each message, because a listener may have called Close on an earlier frame of the
  // same read.
  if (closed_) {
    VT_LOG(Info) << "ipc closed, ignore messsage: " << type.c_str();
    return;
  }
  emit IpcMessage(type, message.at("data"));
}

void AppIpcManager::OnConnectionError() {
  VT_LOG(Info) << "OnConnectionError";
  if (closed_) {
    VT_LOG(Info) << "OnConnectionErrors process closed";
    return;
  }
  emit IpcMessage(platform::kIpcMessageShutdown, json());
}

void AppIpcManager::FailLink(const char* reason) {
  // Setting the flag first makes any further call return at once. The socket object stays, and
  // failed_ is what turns later sends and reads away.
  if (failed_) return;
  failed_ = true;
  VT_LOG(Error) << "ipc link failed:" << reason;
  write_timer_->stop();
  // Only this one failure is reported; the socket's own signals follow the abort.
  socket_->disconnect(this);
  socket_->abort();
  OnConnectionError();
}

bool AppIpcManager::Send(const std::string& type, const json& data, int64_t callback_id) {
  if (closed_) {
    VT_LOG(Info) << "ipc closed, ignore send: " << type.c_str();
    return false;
  }
  const std::string appid = service::VelTorService::GetInstance().GetConfig().app_id_.toStdString();
  // Encoded before the link's state is looked at, because a message held during connecting is
  // stored as a finished frame.
  const std::optional<std::string> frame =
      platform::EncodeFrame(platform::MakeRuntimeEnvelope(type, data, appid, callback_id));
  if (!frame) {
    VT_LOG(Error) << "[" << type.c_str() << "] cannot be sealed, dropped";
    return false;
  }
  const qint64 length = static_cast<qint64>(frame->size() - platform::kFrameHeaderSize);
  if (!failed_ && socket_ != nullptr && socket_->state() == QLocalSocket::ConnectingState) {
    // Said before the link is up (a start that fails at once): it follows "init".
    if (early_frames_.size() < kEarlyFrames) {
      early_frames_.push_back(*frame);
      VT_LOG(Info) << "[" << type.c_str() << "] len: " << length << " held until the link is up";
      return true;
    }
  }
  // A frame beyond the 16 held ones also ends here, as the socket is still connecting, and is
  // dropped.
  if (failed_ || socket_ == nullptr || socket_->state() != QLocalSocket::ConnectedState || !socket_->isWritable()) {
    VT_LOG(Info) << "[" << type.c_str() << "] len: " << length << " socket not valid";
    return false;
  }
  const qint64 pending = socket_->bytesToWrite();
  // With the default bound of 64 MiB and 60 MiB waiting, a 4 MiB frame just fits and a 5 MiB frame
  // is refused. With nothing waiting, even a 100 MiB frame is taken, as otherwise it could never
  // be sent.
  if (pending > 0 && pending + static_cast<qint64>(frame->size()) > max_pending_bytes_) {
    VT_LOG(Error) << "[" << type.c_str() << "] len: " << length << " dropped: " << pending
                  << " bytes still wait for the host";
    return false;
  }
  const qint64 written = WriteFrame(*frame);
  VT_LOG(Debug) << "[" << type.c_str() << "] len: " << length << " write success1, written:" << written;
  // True means that the socket's buffer took the whole frame, not that the peer has read it.
  return written == static_cast<qint64>(frame->size());
}

qint64 AppIpcManager::WriteFrame(const std::string& frame) {
  if (failed_ || socket_ == nullptr || !socket_->isWritable()) return -1;
  const qint64 written = socket_->write(frame.data(), static_cast<qint64>(frame.size()));
  // Out now while the socket has room, rather than at the loop's next pass; whatever does
  // not fit waits for the socket as before.
  socket_->flush();
  // A running timer is left alone: if each new write restarted it, a busy sender could put off the
  // stall failure for ever. Only progress in OnBytesWritten renews the time.
  if (socket_->bytesToWrite() > 0 && !write_timer_->isActive()) write_timer_->start(write_stall_ms_);
  return written;
}

qint64 AppIpcManager::PendingBytes() const { return socket_ != nullptr ? socket_->bytesToWrite() : 0; }

void AppIpcManager::OnBytesWritten() {
  // Every step of progress restarts the bound; an empty buffer ends it.
  if (socket_->bytesToWrite() == 0) {
    write_timer_->stop();
  } else {
    write_timer_->start(write_stall_ms_);
  }
}

void AppIpcManager::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  if (closed_) return;
  VT_LOG(Info) << "ipc closed, all ipc will be ignored";
  // Set before the socket is closed, so the signals that close raises find the flag and emit
  // nothing. This also keeps listeners from running while lock_ is held, where a nested Close
  // would block on the mutex.
  closed_ = true;
  if (write_timer_ != nullptr) write_timer_->stop();
  if (socket_ != nullptr) {
    socket_->flush();
    socket_->close();
  }
}

}  // namespace com::quandrel::veltor::manager
