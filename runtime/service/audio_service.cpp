/*
 * Turns the applet's JSON audio commands into calls on Qt players and reports what happens as
 * published events. Background commands go to one QMediaPlayer, made on the first command, whose
 * signals become "backgroundAudioEvent" messages. Inner-audio commands look up a context by id in
 * a map and forward to it, with errors sent as "onInnerAudio" events. The mutex guards that map
 * alone; the background player and its source are touched without it.
 */
#include "service/audio_service.h"

#include <QCoreApplication>

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/audio_source.h"
#include "service/publish_service_event.h"

namespace com::quandrel::veltor::service {

using util::JsonUtil::GetValue;

namespace {

constexpr char kBackgroundEvent[] = "backgroundAudioEvent";
// The position signal drives "onTimeUpdate", so this interval sets its pace during playback: about
// one event a second.
constexpr int kNotifyIntervalMs = 1000;

void PublishBackground(const char* method) {
  PublishServiceEvent(QLatin1String(kBackgroundEvent), nlohmann::json{{"method", method}});
}

}  // namespace

AudioService& AudioService::GetInstance() {
  static AudioService instance;
  return instance;
}

// The instance is a function static and outlives the application object, while Qt media objects
// need that object; the post routine runs as the application is torn down and empties the service
// first.
AudioService::AudioService() { qAddPostRoutine(&AudioService::ReleasePlayers); }

AudioService::~AudioService() = default;

void AudioService::ReleasePlayers() {
  AudioService& service = GetInstance();
  service.background_player_.reset();
  std::lock_guard<std::mutex> lock(service.mutex_);
  service.inner_audios_.clear();
}

util::ApiResult AudioService::GetAudioSources() const {
  return util::ApiResult::Success(nlohmann::json{{"audioSources", {"auto"}}});
}

void AudioService::CreateBackgroundPlayer() {
  // A second player would lose the current media and position, so an existing one is kept and its
  // signals are connected just once.
  if (background_player_) return;
  background_player_ = std::make_unique<QMediaPlayer>();
  QMediaPlayer* player = background_player_.get();
  player->setNotifyInterval(kNotifyIntervalMs);
  connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &AudioService::OnBackgroundError);
  connect(player, &QMediaPlayer::stateChanged, this, &AudioService::OnBackgroundStateChanged);
  connect(player, &QMediaPlayer::mediaStatusChanged, this, &AudioService::OnBackgroundStopped);
  connect(player, &QMediaPlayer::positionChanged, this, &AudioService::OnBackgroundPositionChanged);
}

void AudioService::BackgroundAudioManager(const domain::VelTorBridgeModel& request) {
  const nlohmann::json params = util::JsonUtil::Parse(request.paramsString.toStdString());
  // This comes before the command is examined, because the branches below, Play, Seek and Times
  // use the player without a null test.
  CreateBackgroundPlayer();
  VT_LOG(Debug).noquote() << "kApiBackgroundAudioManager Invoke: " << request.paramsString;
  const QString command = util::JsonUtil::GetQString(params, "cname");
  const nlohmann::json data = GetValue(params, "data");
  if (command == QLatin1String("play")) {
    if (data.is_object()) Play(data);
  } else if (command == QLatin1String("pause")) {
    background_player_->pause();
  } else if (command == QLatin1String("seek")) {
    if (data.is_object()) Seek(data);
  }
}

void AudioService::Play(const nlohmann::json& data) {
  QMediaPlayer* player = background_player_.get();
  const QUrl url = AudioSource::ToUrl(util::JsonUtil::GetQString(data, "src"));
  // A refused source ends here, before the player is touched, so whatever was playing goes on.
  if (url.isEmpty()) {
    VT_LOG(Error) << "kApiBackgroundAudioManager PlayBackground error: refused source";
    PublishBackground("onError");
    return;
  }
  // The same source while playing is left alone, so a new start time, rate or volume in the
  // command has no effect; while paused it resumes where it stood. A stopped one falls through and
  // is loaded again from startTime.
  if (url == background_src_ && player->state() == QMediaPlayer::PlayingState) return;
  if (url == background_src_ && player->state() == QMediaPlayer::PausedState) {
    player->play();
    return;
  }
  background_src_ = url;
  player->setMedia(url);
  // After the media: a new media starts at its beginning otherwise.
  player->setPosition(static_cast<qint64>(util::JsonUtil::GetDouble(data, "startTime", 0) * 1000));
  player->setPlaybackRate(util::JsonUtil::GetInt(data, "playbackRate", 1));
  // The command gives volume as a fraction and the player takes 0 to 100: 0.5 becomes 50, and a
  // missing value becomes 100.
  player->setVolume(static_cast<int>(util::JsonUtil::GetDouble(data, "volume", 1.0) * 100));
  if (player->state() != QMediaPlayer::PlayingState) player->play();
}

void AudioService::Seek(const nlohmann::json& data) {
  const double current_time = util::JsonUtil::GetDouble(data, "currentTime", 0);
  // Seconds become the player's milliseconds: 12.5 gives 12500. The event below carries the
  // requested time, not one read back from the player.
  background_player_->setPosition(static_cast<qint64>(current_time * 1000));
  PublishServiceEvent(QLatin1String(kBackgroundEvent),
                      nlohmann::json{{"method", "onTimeUpdate"}, {"data", Times(current_time)}});
}

nlohmann::json AudioService::Times(double current_time_seconds) const {
  // The player counts in milliseconds and gives its buffer fill as a percentage: a duration of
  // 200000 with a fill of 50 yields "duration" 200 and "buffered" 100.
  const double duration = background_player_->duration() / 1000.0;
  return nlohmann::json{{"duration", duration},
                        {"currentTime", current_time_seconds},
                        {"buffered", duration * background_player_->bufferStatus() / 100.0}};
}

// The stopped state sends nothing from here; "onStop" comes from the media status instead, and
// only when the media reaches its end.
void AudioService::OnBackgroundStateChanged(QMediaPlayer::State state) {
  if (state == QMediaPlayer::PlayingState) PublishBackground("onPlay");
  if (state == QMediaPlayer::PausedState) PublishBackground("onPause");
}

void AudioService::OnBackgroundStopped(QMediaPlayer::MediaStatus status) {
  if (status == QMediaPlayer::EndOfMedia) PublishBackground("onStop");
}

void AudioService::OnBackgroundError(QMediaPlayer::Error /*error*/) {
  VT_LOG(Error).noquote() << "kApiBackgroundAudioManager PlayBackground error: " << background_player_->errorString();
  PublishBackground("onError");
}

void AudioService::OnBackgroundPositionChanged(qint64 position) {
  PublishServiceEvent(QLatin1String(kBackgroundEvent),
                      nlohmann::json{{"method", "onTimeUpdate"}, {"data", Times(position / 1000.0)}});
}

// Returns a share of the context, so it stays alive for the caller even if its id is erased
// meanwhile; null means the id is unknown.
std::shared_ptr<util::VelTorInnerAudio> AudioService::FindInnerAudio(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = inner_audios_.find(id);
  return found == inner_audios_.end() ? nullptr : found->second;
}

void AudioService::SendInnerAudioError(int32_t id, const QString& text, int32_t code) {
  PublishServiceEvent(QStringLiteral("onInnerAudio"),
                      nlohmann::json{{"innerAudioContextId", id},
                                     {"method", "onError"},
                                     {"data", {{"errMsg", text.toStdString()}, {"errCode", code}}}});
}

util::ApiResult AudioService::InnerAudio(const domain::VelTorBridgeModel& request) {
  const nlohmann::json params = util::JsonUtil::Parse(request.paramsString.toStdString());
  const QString method = util::JsonUtil::GetQString(params, "method");
  const int32_t id = util::JsonUtil::GetInt(params, "innerAudioContextId", 0);
  const nlohmann::json data = GetValue(params, "data");
  // The lookup releases the mutex before it returns, which matters because the branches below lock
  // it again and std::mutex is not recursive. On "destroy" this share also keeps the context alive
  // until the method returns, after the lock is gone.
  const std::shared_ptr<util::VelTorInnerAudio> context = FindInnerAudio(id);
  const util::ApiResult done = util::ApiResult::Success(nullptr);
  // "create" is the one method that needs the id to be free, so it is handled before the test that
  // demands an existing context.
  if (method == QLatin1String("create")) {
    if (context) {
      VT_LOG(Error) << "aid: " << id << " duplicated";
      SendInnerAudioError(id, QStringLiteral("innerAudioContextId duplicated"), 10001);
      return done;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto created = std::make_shared<util::VelTorInnerAudio>(id);
    // The player is connected before the context enters the map, so a lookup cannot find it half
    // set up.
    created->ConnectPlayer();
    inner_audios_[id] = std::move(created);
    return done;
  }
  if (!context) {
    VT_LOG(Error) << "aid: " << id << " not found";
    SendInnerAudioError(id, QStringLiteral("innerAudioContextId not found"), 10001);
    return done;
  }
  if (method == QLatin1String("play")) {
    // The flag must be a real boolean: true starts playback, false only hands over the parameters,
    // and a missing or differently typed value is answered with an error event.
    const nlohmann::json is_play = GetValue(data, "isPlayMethod");
    if (!is_play.is_boolean()) {
      VT_LOG(Error) << "aid: " << id << " play param error";
      SendInnerAudioError(id, QStringLiteral("play param error"), 10001);
    } else if (is_play.get<bool>()) {
      context->Play();
    } else {
      context->SetParams(data);
    }
  } else if (method == QLatin1String("seek")) {
    context->Seek(data);
  } else if (method == QLatin1String("pause")) {
    context->Pause();
  } else if (method == QLatin1String("stop")) {
    context->Stop();
  } else if (method == QLatin1String("destroy")) {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_audios_.erase(id);
  }
  // A method name that matches no branch also ends here: nothing happens and the answer is still
  // success.
  return done;
}

}  // namespace com::quandrel::veltor::service
