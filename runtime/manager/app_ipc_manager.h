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
class AppIpcManager : public QObject {
  Q_OBJECT

 public:
  // A peer that takes none of our pending bytes for this long has failed the link.
  static constexpr int kWriteStallMs = 5000;
  static constexpr std::size_t kEarlyFrames = 16;

  // The process's link. Tests may make instances of their own.
  static AppIpcManager& Instance();
  AppIpcManager();
  ~AppIpcManager() override;

  // Connects once to the server socket (a full path); "init" with init_data goes out when
  // the connection is made and init_data names an app id.
  void ConnectToWrapper(const std::string& server_name, const nlohmann::json& init_data);
  // Writes one message, or drops it with a log line (link closed, not connected, not
  // sealable); one sent while the link is still connecting goes out right after "init" (at
  // most kEarlyFrames of them). "callbackid" travels in the envelope only for ids above 0.
  void Send(const std::string& type, const nlohmann::json& data, int64_t callback_id = 0);
  // Stops all further traffic for good; the socket is flushed and closed.
  void Close();
  bool IsClosed() const { return closed_; }
  // The bound of a stalled write (kWriteStallMs unless changed; tests shorten it).
  void SetWriteStallMs(int stall_ms) { write_stall_ms_ = stall_ms; }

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
};

}  // namespace com::quandrel::veltor::manager
