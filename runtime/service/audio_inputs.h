#pragma once

#include <QAudioDeviceInfo>
#include <QList>
#include <memory>

namespace com::quandrel::veltor::service {

// The computer's audio inputs for the recorder, behind a seam that tests replace.
class AudioInputs {
 public:
  virtual ~AudioInputs() = default;

  virtual QList<QAudioDeviceInfo> Devices() = 0;
  // The input to record from: the system's default when it is listed, else the first.
  virtual QAudioDeviceInfo Default() = 0;

  static AudioInputs& Get();
  // Replaces the inputs (tests); null goes back to the system's.
  static void Install(std::shared_ptr<AudioInputs> inputs);
};

}  // namespace com::quandrel::veltor::service
