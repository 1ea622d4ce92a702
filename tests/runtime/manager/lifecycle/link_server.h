#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame_decoder.h"

// The SDK library's end of the link, for tests in the runtime's process: a listening socket
// that takes one connection, records the envelopes that arrive and writes frames (or any
// bytes) back. Waits are event-driven and bounded.
class LinkServer {
 public:
  LinkServer();
  ~LinkServer();

  std::string path() const { return server_.fullServerName().toStdString(); }
  // Waits for the runtime's connection.
  bool WaitForConnection();
  // Every envelope received so far, in order.
  const std::vector<nlohmann::json>& received() const { return received_; }
  // Waits until `count` envelopes have arrived (or the link died); true when they have.
  bool WaitForEnvelopes(std::size_t count, int timeout_ms = 10000);
  // The first envelope of the type that arrived (null when none).
  nlohmann::json First(const std::string& type) const;
  // Waits for an envelope of the type.
  nlohmann::json WaitFor(const std::string& type, int timeout_ms = 10000);

  void SendEnvelope(const nlohmann::json& envelope);
  void Send(const std::string& type, const nlohmann::json& data);
  void SendRaw(const QByteArray& bytes);
  // One frame's bytes for an envelope (header and sealed body).
  static QByteArray Frame(const nlohmann::json& envelope);
  // A frame whose body is the given plain text sealed as it is (no JSON check).
  static QByteArray FrameOfText(const std::string& text);

  // From now on nothing more is taken from the socket (the peer's writes back up).
  void StopReading();
  // Takes from the socket again, what waited first.
  void ResumeReading();
  bool peer_closed() const { return peer_closed_; }
  bool WaitForPeerClose(int timeout_ms = 10000);
  void Close();
  QLocalSocket* socket() const { return socket_.data(); }

 private:
  void OnReadyRead();

  QTemporaryDir dir_;
  QLocalServer server_;
  QPointer<QLocalSocket> socket_;
  com::quandrel::veltor::platform::FrameDecoder decoder_;
  std::vector<nlohmann::json> received_;
  bool peer_closed_ = false;
};
