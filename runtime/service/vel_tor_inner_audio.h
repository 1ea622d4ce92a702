#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_result.h"

namespace com::quandrel::veltor::util {

// One inner-audio context of an applet: a media player addressed by the id the applet chose.
// Everything that happens to it reaches the service view as "onInnerAudio" events. Main thread.
class VelTorInnerAudio : public QObject {
  Q_OBJECT

 public:
  explicit VelTorInnerAudio(int32_t id);
  ~VelTorInnerAudio() override;

  // Position reports every second and the player's signals to the slots below.
  void ConnectPlayer();

  // Options of "play" with "isPlayMethod" false: autoplay, loop, playbackRate, volume (0 to 1,
  // silent when missing), startTime (seconds) and src (an empty text keeps the source). A
  // source the player may not take raises "onError" 10003.
  ApiResult SetParams(const nlohmann::json& data);
  ApiResult Seek(const nlohmann::json& data);
  ApiResult Play();
  ApiResult Pause();
  ApiResult Stop();

  QMediaPlayer* player() const { return player_.get(); }

 public slots:
  void OnStateChanged(QMediaPlayer::State state);
  void OnMediaStatusChanged(QMediaPlayer::MediaStatus status);
  void OnPositionChanged(qint64 position);
  void OnError(QMediaPlayer::Error error);

 private:
  void Publish(const char* method, nlohmann::json data) const;
  // {"duration", "currentTime", "buffered"} in seconds.
  nlohmann::json Times(qint64 position) const;
  void PlayFromStart();

  struct PlayerDeleter {
    void operator()(QMediaPlayer* player) const;
  };
  std::unique_ptr<QMediaPlayer, PlayerDeleter> player_;
  int32_t id_;
  bool autoplay_ = false;
  bool loop_ = false;
  QUrl src_;
  double start_time_ms_ = 0;
  bool seeking_ = false;
  double seek_target_ms_ = 0;
  bool stopped_ = false;
};

}  // namespace com::quandrel::veltor::util
