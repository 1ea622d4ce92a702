#pragma once

#include <QLocalSocket>
#include <QObject>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame_decoder.h"

class QTimer;

namespace com::quandrel::veltor::manager {

// The runtime's end of the local-socket link to the SDK library that started it: connects to
// the socket the start parameter "sock" names, sends "init" once connected, writes each
// message as one length-prefixed sealed frame and hands every received message to its
// listeners. A link that fails or closes becomes a local "shutdown" message, which closes the
// applet; after Close everything that still comes or goes is ignored. Main thread only.
//
// Writes never block: frames wait, in order, in the socket's buffer until the library takes
// them. The library stops reading while the host's callbacks lag behind, so the buffer is
// bounded: a frame that would take it beyond kMaxPendingBytes is refused (logged, and Send
// says so), and a library that takes nothing for kWriteStallMs has failed the link.
class AppIpcManager : public QObject {
  Q_OBJECT

 public:
  // A peer that takes none of our pending bytes for this long has failed the link.
  static constexpr int kWriteStallMs = 5000;
  static constexpr std::size_t kEarlyFrames = 16;
  // The most bytes that may wait for the peer; a single frame is taken whatever its size
  // when nothing waits.
  static constexpr qint64 kMaxPendingBytes = 64 * 1024 * 1024;

  // The process's link. Tests may make instances of their own.
  static AppIpcManager& Instance();
  AppIpcManager();
  ~AppIpcManager() override;

  // Connects once to the server socket (a full path); "init" with init_data goes out when
  // the connection is made and init_data names an app id.
  void ConnectToWrapper(const std::string& server_name, const nlohmann::json& init_data);
  // Writes one message; false when it was dropped with a log line (link closed, failed or
  // not connected, not sealable, or too much still waiting for the peer). One sent while the
  // link is still connecting goes out right after "init" (at most kEarlyFrames of them).
  // "callbackid" travels in the envelope only for ids above 0.
  bool Send(const std::string& type, const nlohmann::json& data, int64_t callback_id = 0);
  // Stops all further traffic for good; the socket is flushed and closed.
  void Close();
  bool IsClosed() const { return closed_; }
  // The bound of a stalled write (kWriteStallMs unless changed; tests shorten it).
  void SetWriteStallMs(int stall_ms) { write_stall_ms_ = stall_ms; }
  // The bound of the bytes waiting for the peer (kMaxPendingBytes unless changed; tests
  // lower it).
  void SetMaxPendingBytes(qint64 bytes) { max_pending_bytes_ = bytes; }
  // Bytes written and not yet taken by the peer.
  qint64 PendingBytes() const;

 signals:
  // One received message; "shutdown" with null data when the link fails.
  void IpcMessage(const std::string& type, const nlohmann::json& data);

 private:
  void OnConnected(const nlohmann::json& init_data);
  void OnDisconnected();
  void OnErrorOccurred(QLocalSocket::LocalSocketError error);
  void OnReadyRead();
  void OnBytesWritten();
  void OnMessage(const std::string& body);
  void OnConnectionError();
  // Ends the link on our side (a refused peer, a frame length out of range, a stalled
  // write): no more reading or writing, and one "shutdown".
  void FailLink(const char* reason);
  // Writes one sealed frame to the connected socket; the bytes taken, or -1.
  qint64 WriteFrame(const std::string& frame);

  std::mutex lock_;
  QLocalSocket* socket_ = nullptr;
  QTimer* write_timer_ = nullptr;
  platform::FrameDecoder decoder_;
  bool closed_ = false;
  bool failed_ = false;
  int write_stall_ms_ = kWriteStallMs;
  std::vector<std::string> early_frames_;  // sent while connecting, in order
  qint64 max_pending_bytes_ = kMaxPendingBytes;
};

}  // namespace com::quandrel::veltor::manager
