#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "domain/api_result.h"
#include "domain/veltor_bridge_model.h"
#include "service/vel_tor_inner_audio.h"

namespace com::quandrel::veltor::service {

// The applet's audio: one background player driven by commands ("backgroundAudioManager",
// events "backgroundAudioEvent"), any number of inner-audio contexts by the applet's ids
// ("innerAudio", events "onInnerAudio"), and the list of audio sources. Sources are web
// addresses or the applet's own files (AudioSource). One object per process; main thread.
class AudioService : public QObject {
  Q_OBJECT

 public:
  static AudioService& GetInstance();
  ~AudioService() override;

  // Runs one command ("play", "pause", "seek") on the background player.
  void BackgroundAudioManager(const domain::VelTorBridgeModel& request);
  // Runs one command on an inner-audio context; always success, refusals arrive as events.
  util::ApiResult InnerAudio(const domain::VelTorBridgeModel& request);
  util::ApiResult GetAudioSources() const;

  void CreateBackgroundPlayer();
  std::shared_ptr<util::VelTorInnerAudio> FindInnerAudio(int32_t id);
  void SendInnerAudioError(int32_t id, const QString& text, int32_t code);

  QMediaPlayer* background_player() const { return background_player_.get(); }

 private:
  AudioService();
  // Releases the players while the application object still exists.
  static void ReleasePlayers();

  void Play(const nlohmann::json& data);
  void Seek(const nlohmann::json& data);
  void OnBackgroundError(QMediaPlayer::Error error);
  void OnBackgroundStateChanged(QMediaPlayer::State state);
  void OnBackgroundStopped(QMediaPlayer::MediaStatus status);
  void OnBackgroundPositionChanged(qint64 position);
  // {"duration", "currentTime", "buffered"} of the background player, in seconds.
  nlohmann::json Times(double current_time_seconds) const;

  std::unique_ptr<QMediaPlayer> background_player_;
  QUrl background_src_;
  std::mutex mutex_;
  std::unordered_map<int32_t, std::shared_ptr<util::VelTorInnerAudio>> inner_audios_;
};

}  // namespace com::quandrel::veltor::service
