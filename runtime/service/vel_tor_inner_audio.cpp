/*
 * Drives one QMediaPlayer for a script and turns the player's signals into "onInnerAudio" events.
 * ConnectPlayer has to run before use, because the constructor connects nothing and the player's
 * events would go unheard. Commands such as SetParams, Play and Seek act on the player, and the
 * handlers report what it then does. The two sides meet in the flags: commands set autoplay_,
 * loop_, stopped_ and seeking_, and the handlers act on them.
 */
#include "service/vel_tor_inner_audio.h"

#include <QCoreApplication>

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/audio_source.h"
#include "service/publish_service_event.h"

namespace com::quandrel::veltor::util {

namespace {

constexpr char kInnerAudioEvent[] = "onInnerAudio";
constexpr int kInnerNotifyIntervalMs = 1000;

// Errors without a case of their own give -1. SetParams uses 10003 as well, for a source it cannot
// turn into a URL.
int32_t PlayerErrorCode(QMediaPlayer::Error error) {
  switch (error) {
    case QMediaPlayer::AccessDeniedError:
    case QMediaPlayer::ServiceMissingError:
      return 10001;
    case QMediaPlayer::NetworkError:
      return 10002;
    case QMediaPlayer::ResourceError:
      return 10003;
    case QMediaPlayer::FormatError:
      return 10004;
    default:
      return -1;
  }
}

}  // namespace

void VelTorInnerAudio::PlayerDeleter::operator()(QMediaPlayer* player) const {
  // Later, outside the player's own signals; at once when no event loop will run again.
  if (QCoreApplication::closingDown()) {
    delete player;
  } else {
    player->deleteLater();
  }
}

VelTorInnerAudio::VelTorInnerAudio(int32_t id) : player_(new QMediaPlayer), id_(id) {}

VelTorInnerAudio::~VelTorInnerAudio() { VT_LOG(Info) << "aid: " << id_ << " destory"; }

void VelTorInnerAudio::ConnectPlayer() {
  QMediaPlayer* player = player_.get();
  // Qt emits positionChanged at this interval, so onTimeUpdate comes about once a second during
  // playback.
  player->setNotifyInterval(kInnerNotifyIntervalMs);
  connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &VelTorInnerAudio::OnError);
  connect(player, &QMediaPlayer::stateChanged, this, &VelTorInnerAudio::OnStateChanged);
  connect(player, &QMediaPlayer::mediaStatusChanged, this, &VelTorInnerAudio::OnMediaStatusChanged);
  connect(player, &QMediaPlayer::positionChanged, this, &VelTorInnerAudio::OnPositionChanged);
}

void VelTorInnerAudio::Publish(const char* method, nlohmann::json data) const {
  service::PublishServiceEvent(QLatin1String(kInnerAudioEvent),
                               nlohmann::json{{"innerAudioContextId", id_}, {"method", method}, {"data", std::move(data)}});
}

// The player counts in milliseconds and the events in seconds, so 2500 becomes 2.5. The buffer
// status is a percentage that is applied to the duration: 200 s at 50 gives 100.
nlohmann::json VelTorInnerAudio::Times(qint64 position) const {
  const double duration = player_->duration() / 1000.0;
  return nlohmann::json{{"duration", duration},
                        {"currentTime", position / 1000.0},
                        {"buffered", duration * player_->bufferStatus() / 100.0}};
}

ApiResult VelTorInnerAudio::SetParams(const nlohmann::json& data) {
  autoplay_ = JsonUtil::GetBool(data, "autoplay", false);
  loop_ = JsonUtil::GetBool(data, "loop", false);
  const double rate = JsonUtil::GetDouble(data, "playbackRate", 1.0);
  const double volume = JsonUtil::GetDouble(data, "volume", 0);
  start_time_ms_ = JsonUtil::GetDouble(data, "startTime", 0) * 1000;
  const QString source = JsonUtil::GetQString(data, "src");
  if (!source.isEmpty()) {
    const QUrl url = service::AudioSource::ToUrl(source);
    // A bad source is reported by event only: the earlier media stays, rate and volume are still
    // applied, and the call succeeds.
    if (url.isEmpty()) {
      Publish("onError", nlohmann::json{{"errMsg", "invalid audio source"}, {"errCode", 10003}});
    } else if (url != src_) {
      // The media is set only when the URL changes, because setMedia would break off playback and
      // load it again.
      src_ = url;
      player_->setMedia(url);
    }
  }
  player_->setPlaybackRate(rate);
  // The player's scale runs from 0 to 100, so 0.5 becomes 50; the cast drops any fraction.
  player_->setVolume(static_cast<int>(volume * 100));
  return ApiResult::Success(nullptr);
}

ApiResult VelTorInnerAudio::Seek(const nlohmann::json& data) {
  // Seconds become milliseconds, so a position of 1.5 is a target of 1500.
  seek_target_ms_ = JsonUtil::GetDouble(data, "position", 0) * 1000;
  player_->setPosition(static_cast<qint64>(seek_target_ms_));
  service::PublishServiceEvent(QLatin1String(kInnerAudioEvent), nlohmann::json{{"method", "onSeeking"}, {"data", nlohmann::json::object()}});
  // Makes OnPositionChanged watch for the target and publish onSeeked.
  seeking_ = true;
  return ApiResult::Success(nullptr);
}

ApiResult VelTorInnerAudio::Play() {
  stopped_ = false;
  player_->play();
  return ApiResult::Success(nullptr);
}

ApiResult VelTorInnerAudio::Pause() {
  player_->pause();
  return ApiResult::Success(nullptr);
}

ApiResult VelTorInnerAudio::Stop() {
  // Set before the player stops, so media that finishes loading afterwards does not autoplay. Play
  // clears it again.
  stopped_ = true;
  player_->stop();
  return ApiResult::Success(nullptr);
}

void VelTorInnerAudio::PlayFromStart() {
  // Autoplay and every round of a loop begin at the start time: a startTime of 3 gives 3000.
  player_->setPosition(static_cast<qint64>(start_time_ms_));
  player_->play();
}

void VelTorInnerAudio::OnMediaStatusChanged(QMediaPlayer::MediaStatus status) {
  VT_LOG(Debug) << "inner audit QMediaPlayer::MediaStatus aid: " << id_ << " status: " << status
                << " state:" << player_->state();
  if (status == QMediaPlayer::LoadingMedia) {
    Publish("onWaiting", nlohmann::json::object());
  } else if (status == QMediaPlayer::LoadedMedia) {
    Publish("onCanplay", Times(player_->position()));
    if (autoplay_ && !stopped_) PlayFromStart();
  } else if (status == QMediaPlayer::EndOfMedia) {
    Publish("onEnded", nlohmann::json::object());
    // The restart follows the event, so a looping script hears onEnded after each round.
    if (loop_) PlayFromStart();
  }
}

void VelTorInnerAudio::OnStateChanged(QMediaPlayer::State state) {
  VT_LOG(Debug) << "inner audit QMediaPlayer::State aid: " << id_ << " state: " << state
                << " mediaStatus:" << player_->mediaStatus();
  if (state == QMediaPlayer::StoppedState) {
    // The player also enters this state when the media ends by itself, so onStop does not imply a
    // call of Stop.
    Publish("onStop", nlohmann::json::object());
  } else if (state == QMediaPlayer::PlayingState) {
    Publish("onPlay", Times(player_->position()));
  } else if (state == QMediaPlayer::PausedState) {
    Publish("onPause", nlohmann::json::object());
  }
}

void VelTorInnerAudio::OnPositionChanged(qint64 position) {
  // A seek is over once the position reaches the target, or the end when the target lies beyond
  // it: a target of 90000 in 60000 ms of audio completes at 60000. Clearing the flag keeps
  // onSeeked to one event per seek.
  if (seeking_ && (position >= seek_target_ms_ || player_->duration() <= position)) {
    seeking_ = false;
    Publish("onSeeked", nlohmann::json::object());
  }
  nlohmann::json times = Times(position);
  // True for a stopped player as well as a paused one.
  times["paused"] = player_->state() != QMediaPlayer::PlayingState;
  Publish("onTimeUpdate", std::move(times));
}

void VelTorInnerAudio::OnError(QMediaPlayer::Error error) {
  VT_LOG(Error) << "inner audit aid: " << id_ << " error: " << error;
  if (error == QMediaPlayer::NoError) return;
  Publish("onError", nlohmann::json{{"errMsg", player_->errorString().toStdString()}, {"errCode", PlayerErrorCode(error)}});
}

}  // namespace com::quandrel::veltor::util
