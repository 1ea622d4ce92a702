/*
 * Hands out the audio inputs in use: the installed object if there is one, otherwise a static one
 * backed by Qt's device list.
 */
#include "service/audio_inputs.h"

namespace com::quandrel::veltor::service {
namespace {

class SystemAudioInputs : public AudioInputs {
 public:
  QList<QAudioDeviceInfo> Devices() override { return QAudioDeviceInfo::availableDevices(QAudio::AudioInput); }
  QAudioDeviceInfo Default() override {
    // Qt gives a null device when it has no default; the first listed input then stands in, and an
    // empty list yields a null device, which callers must test for.
    const QAudioDeviceInfo preferred = QAudioDeviceInfo::defaultInputDevice();
    if (!preferred.isNull()) return preferred;
    const QList<QAudioDeviceInfo> devices = Devices();
    return devices.isEmpty() ? QAudioDeviceInfo() : devices.first();
  }
};

std::shared_ptr<AudioInputs>& Installed() {
  static std::shared_ptr<AudioInputs> inputs;
  return inputs;
}

}  // namespace

AudioInputs& AudioInputs::Get() {
  static SystemAudioInputs system;
  const std::shared_ptr<AudioInputs>& installed = Installed();
  return installed ? *installed : system;
}

void AudioInputs::Install(std::shared_ptr<AudioInputs> inputs) { Installed() = std::move(inputs); }

}  // namespace com::quandrel::veltor::service
