#pragma once

#include <QAudioFormat>
#include <QAudioInput>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "service/wav_writer.h"

namespace com::quandrel::veltor::service {

// The applet's recorder ("recorderManager"): records the default audio input as 16-bit PCM
// into a WAV file "audio_<ms>" in the applet's tmp folder and, when asked, hands the captured
// bytes to the service view in frames of a fixed size while recording goes on. Every outcome
// reaches the applet as an "onRecorderManager" event; refusals and device errors as "onError"
// with the compact JSON text of {"errMsg": "operateRecorder:fail:..."}. The recorded length is
// counted from the bytes captured and checked against the limit ten times a second. One
// object per process; main thread.
class RecordService : public QObject {
  Q_OBJECT

 public:
  enum State { kStopped = 0, kRecording = 1, kPaused = 2 };

  static RecordService& GetInstance();
  ~RecordService() override;

  void Start(const nlohmann::json& data);
  void Stop(const nlohmann::json& data = nullptr);
  void Pause(const nlohmann::json& data = nullptr);
  void Resume(const nlohmann::json& data = nullptr);
  // Pauses a running recording without complaint when there is none (a cover page went up).
  void PauseIfRecording();
  // Publishes {"method": "onError", "data": text}.
  void SendError(const QString& text);

  State state() const { return state_; }
  // The script that leaves a frame in the service view's global window[name].
  static QString FrameScript(const QString& name, const QByteArray& bytes);

 private:
  RecordService();

  bool StartRecord(const nlohmann::json& data);
  void StopRecord();
  void PauseRecord();
  void ResumeRecord();
  void Refuse(const char* reason);
  void OnInputReady();
  void OnInputStateChanged(QAudio::State state);
  void OnDurationChanged(int64_t milliseconds);
  void OnAudioBuffer(const QByteArray& bytes, bool last);
  void InjectFrameBuffer(const QString& name, const QByteArray& bytes);
  int64_t RecordedMs() const;
  // Ends the capture and the file; false when the file could not be completed.
  bool EndCapture();
  static void ReleaseInput();

  std::unique_ptr<QAudioInput> input_;
  QPointer<QIODevice> source_;
  WavWriter wav_;
  QString file_path_;
  QAudioFormat format_;
  QTimer duration_timer_;
  State state_ = kStopped;
  int64_t duration_limit_ms_ = 0;
  int64_t recorded_ms_ = 0;
  int32_t frame_size_kib_ = 0;
  QByteArray pending_;
};

}  // namespace com::quandrel::veltor::service
