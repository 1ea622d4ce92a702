/*
 * Drives one capture at a time through the states stopped, recording and paused. StartRecord opens
 * the WAV file before the device; from then on readyRead leads to OnInputReady, which appends the
 * bytes to the file and, if frames were asked for, passes them to OnAudioBuffer. A timer compares
 * the recorded length with the limit and calls the same Stop the applet uses. Stop, a failed start
 * of the device and a later device error all end in EndCapture, which closes the file and lets go
 * of the input.
 */
#include "service/record_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>

#include "app/message_targets.h"
#include "app/path_util.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/audio_inputs.h"
#include "service/publish_service_event.h"

namespace com::quandrel::veltor::service {

using util::JsonUtil::GetInt;
using util::JsonUtil::GetInt64;

namespace {

constexpr char kEvent[] = "onRecorderManager";
constexpr int kDurationTickMs = 100;
constexpr int kBytesPerSample = 2;

void Publish(const char* method, nlohmann::json data) {
  PublishServiceEvent(QLatin1String(kEvent), nlohmann::json{{"method", method}, {"data", std::move(data)}});
}

QString InputErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::OpenError:
      return QStringLiteral("open error");
    case QAudio::IOError:
      return QStringLiteral("io error");
    case QAudio::UnderrunError:
      return QStringLiteral("underrun error");
    // NoError lands here too, as when start() returned no device without setting an error.
    default:
      return QStringLiteral("fatal error");
  }
}

// 16-bit little-endian PCM with the channel count asked for, at the device's own rate.
QAudioFormat RecordingFormat(const QAudioDeviceInfo& device, int channels) {
  QAudioFormat format = device.preferredFormat();
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setSampleSize(16);
  format.setSampleType(QAudioFormat::SignedInt);
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setChannelCount(std::clamp(channels, 1, 2));
  if (format.sampleRate() <= 0) format.setSampleRate(44100);
  return format;
}

}  // namespace

RecordService::RecordService() {
  duration_timer_.setInterval(kDurationTickMs);
  connect(&duration_timer_, &QTimer::timeout, this, [this] { OnDurationChanged(RecordedMs()); });
  // The static instance can outlive the application object, so the audio input is destroyed while
  // Qt is still there to do it.
  qAddPostRoutine(&RecordService::ReleaseInput);
}

RecordService::~RecordService() = default;

RecordService& RecordService::GetInstance() {
  static RecordService instance;
  return instance;
}

void RecordService::ReleaseInput() { GetInstance().input_.reset(); }

void RecordService::SendError(const QString& text) { Publish("onError", text.toStdString()); }

void RecordService::Refuse(const char* reason) {
  SendError(util::JsonUtil::Dump(nlohmann::json{{"errMsg", std::string("operateRecorder:fail:") + reason}}));
}

void RecordService::Start(const nlohmann::json& data) {
  if (state_ != kStopped) {
    Refuse("is recording or paused");
    return;
  }
  // A start that found no input has already said so; it must not look started.
  if (StartRecord(data)) Publish("onStart", nullptr);
}

bool RecordService::StartRecord(const nlohmann::json& data) {
  VT_LOG(Debug).noquote() << "RecordService StartRecord" << util::JsonUtil::Dump(data);
  duration_limit_ms_ = GetInt64(data, "duration", 60000);
  recorded_ms_ = 0;
  frame_size_kib_ = std::max(0, GetInt(data, "frameSize", 0));
  pending_.clear();
  VT_LOG(Debug) << "encodeBitRate" << GetInt(data, "encodeBitRate", 48000);
  AudioInputs& inputs = AudioInputs::Get();
  const QList<QAudioDeviceInfo> devices = inputs.Devices();
  QStringList names;
  for (const QAudioDeviceInfo& device : devices) names << device.deviceName();
  VT_LOG(Debug) << "audio_input_list" << names;
  const QAudioDeviceInfo device = inputs.Default();
  if (devices.isEmpty() || device.isNull()) {
    VT_LOG(Debug) << "audioInputs is empty";
    Refuse("audioInputs is empty");
    return false;
  }
  format_ = RecordingFormat(device, GetInt(data, "numberOfChannels", 2));
  const QString tmp = util::PathUtil::UserDataDir(QStringLiteral("tmp"));
  file_path_ = tmp + QStringLiteral("/audio_") + QString::number(QDateTime::currentMSecsSinceEpoch());
  // An empty tmp would make the path start at the file system root, so Open is not tried then.
  if (tmp.isEmpty() || !wav_.Open(file_path_, format_.sampleRate(), format_.channelCount())) {
    Refuse("open file failed");
    return false;
  }
  input_ = std::make_unique<QAudioInput>(device, format_);
  connect(input_.get(), &QAudioInput::stateChanged, this, &RecordService::OnInputStateChanged);
  source_ = input_->start();
  if (source_ == nullptr || input_->error() != QAudio::NoError) {
    // Read first: EndCapture gives input_ away and leaves it null.
    const QAudio::Error error = input_->error();
    EndCapture();
    Refuse(InputErrorText(error).toUtf8().constData());
    return false;
  }
  connect(source_, &QIODevice::readyRead, this, &RecordService::OnInputReady);
  state_ = kRecording;
  duration_timer_.start();
  return true;
}

// Counts bytes, not clock time, so a pause does not add to the length. At 44100 Hz and 2 channels
// a second is 176400 bytes, and 441000 bytes give 2500 ms.
int64_t RecordService::RecordedMs() const {
  const int64_t per_second = int64_t(format_.sampleRate()) * format_.channelCount() * kBytesPerSample;
  return per_second > 0 ? wav_.data_bytes() * 1000 / per_second : 0;
}

void RecordService::OnInputReady() {
  if (source_ == nullptr) return;
  const QByteArray bytes = source_->readAll();
  if (bytes.isEmpty() || state_ == kStopped) return;
  wav_.Append(bytes);
  // Without frames nothing is kept back.
  if (frame_size_kib_ == 0 && pending_.isEmpty()) return;
  OnAudioBuffer(bytes, false);
}

void RecordService::OnInputStateChanged(QAudio::State state) {
  VT_LOG(Debug) << "RecordService state" << state;
  // During a failing start() state_ is still kStopped, so StartRecord alone reports that error.
  if (!input_ || state_ == kStopped || input_->error() == QAudio::NoError) return;
  const QAudio::Error error = input_->error();
  VT_LOG(Debug) << "RecordService errorOccurred" << error;
  // The device failed: the recording ends where it is, and the applet hears why.
  EndCapture();
  Refuse(InputErrorText(error).toUtf8().constData());
}

void RecordService::OnDurationChanged(int64_t milliseconds) {
  if (state_ == kStopped) return;  // a late report of an ended recording
  recorded_ms_ = milliseconds;
  // A limit of 0 or less stops the recording at the first tick, since 0 ms already reaches it.
  if (duration_limit_ms_ <= milliseconds) Stop();
}

void RecordService::Stop(const nlohmann::json& /*data*/) {
  if (state_ == kStopped) {
    Refuse("recorder not start");
    return;
  }
  StopRecord();
  // StopRecord has drained the device with the frame size still set; zero now makes OnAudioBuffer
  // send the whole rest as one last frame. The onStop event follows it, after EndCapture has
  // finished the file whose size it reports.
  frame_size_kib_ = 0;
  OnAudioBuffer(QByteArray(), true);
  const QString local = file_path_;
  Publish("onStop", nlohmann::json{{"tempFilePath", util::PathUtil::LocalToVirtual(local).toStdString()},
                                   {"duration", recorded_ms_},
                                   {"fileSize", static_cast<int64_t>(QFileInfo(local).size())}});
  duration_limit_ms_ = 0;
  recorded_ms_ = 0;
}

void RecordService::StopRecord() {
  VT_LOG(Debug) << "RecordService StopRecord";
  // What the device still holds belongs to the recording.
  if (source_ != nullptr && state_ == kRecording) OnInputReady();
  recorded_ms_ = RecordedMs();
  EndCapture();
}

bool RecordService::EndCapture() {
  duration_timer_.stop();
  state_ = kStopped;
  if (input_) {
    // stop() changes the input's state; with the signal cut, that cannot come back as
    // OnInputStateChanged.
    input_->disconnect(this);
    input_->stop();
  }
  source_ = nullptr;
  const bool finished = wav_.Finish();
  // EndCapture can run inside the input's own stateChanged signal, where deleting the sender at
  // once would pull it away under the running emission.
  if (input_) input_.release()->deleteLater();
  return finished;
}

void RecordService::Pause(const nlohmann::json& /*data*/) {
  if (state_ != kRecording) {
    Refuse("not recording");
    return;
  }
  PauseRecord();
  Publish("onPause", nullptr);
}

void RecordService::PauseRecord() {
  VT_LOG(Debug) << "RecordService PauseRecord";
  // Drained before the state changes, so what was captured up to now is in the file; StopRecord
  // relies on this and reads nothing when paused.
  OnInputReady();
  input_->suspend();
  state_ = kPaused;
}

void RecordService::Resume(const nlohmann::json& /*data*/) {
  if (state_ != kPaused) {
    Refuse("not paused");
    return;
  }
  ResumeRecord();
  Publish("onResume", nullptr);
}

void RecordService::ResumeRecord() {
  VT_LOG(Debug) << "RecordService ResumeRecord";
  input_->resume();
  state_ = kRecording;
}

void RecordService::PauseIfRecording() {
  if (state_ == kRecording) Pause();
}

void RecordService::OnAudioBuffer(const QByteArray& bytes, bool last) {
  pending_.append(bytes);
  const int frame_bytes = frame_size_kib_ * 1024;
  // Strictly greater, so that a full frame is held until more arrives and Stop has something to
  // mark as last. With 1 KiB frames, 2500 bytes give two frames of 1024 and keep 452; exactly 1024
  // are kept whole.
  while (!pending_.isEmpty() && pending_.size() > frame_bytes) {
    QByteArray frame;
    if (frame_bytes == 0) {
      frame.swap(pending_);
    } else {
      frame = pending_.left(frame_bytes);
      pending_.remove(0, frame_bytes);
    }
    const QString name = QStringLiteral("desktop_audio_buffer_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The buffer goes to the page before the event that names it, so the applet can find
    // window[buffer_id] when it hears of the frame.
    InjectFrameBuffer(name, frame);
    Publish("onFrameRecorded", nlohmann::json{{"buffer_id", name.toStdString()}, {"isLastFrame", last}});
    if (last) break;
  }
}

QString RecordService::FrameScript(const QString& name, const QByteArray& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  QString literal;
  // Each byte takes up to five characters, such as 0x0a and a comma; the two more are the
  // brackets.
  literal.reserve(bytes.size() * 5 + 2);
  literal += QLatin1Char('[');
  for (int i = 0; i < bytes.size(); ++i) {
    if (i > 0) literal += QLatin1Char(',');
    // Where char is signed, a byte of 0xff would be -1 and index before the digits.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    literal += QLatin1String("0x");
    literal += QLatin1Char(kDigits[byte >> 4]);
    literal += QLatin1Char(kDigits[byte & 0xf]);
  }
  literal += QLatin1Char(']');
  // Both arguments are put in by one arg call, so a percent sign in the name is not read as a
  // place marker.
  return QStringLiteral("\n\n      (() => {\n        let buffer = new Uint8Array(%2).buffer;\n        window['%1'] = buffer;\n      })();\n\n    ")
      .arg(name, literal);
}

void RecordService::InjectFrameBuffer(const QString& name, const QByteArray& bytes) {
  QObject* page = util::MessageTargets::Instance().Get(util::MessageTargets::kServicePage);
  if (page == nullptr) return;
  QMetaObject::invokeMethod(page, "ExecuteJavascript", Qt::AutoConnection,
                            QArgument<QString>("const QString&", FrameScript(name, bytes)));
}

}  // namespace com::quandrel::veltor::service
