/*
 * Passes audio calls to AudioService on the main thread and sends the outcome back through the
 * request's callbacks.
 */
#include "apis/audio_module.h"

#include "app/invoke_on_main_thread.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "service/audio_service.h"

namespace com::quandrel::veltor::service {

QStringList AudioModule::GetApis() const {
  return {QStringLiteral("backgroundAudioManager"), QStringLiteral("innerAudio"), QStringLiteral("getAvailableAudioSources")};
}

void AudioModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  const QString& name = request.C;
  VT_LOG(Info).noquote() << "AudioModule invoke event:" << name << ",params:" << util::JsonUtil::Dump(Params(request));
  // Filtering here lets the last branch below assume "getAvailableAudioSources"; a new name in
  // GetApis needs its own branch, or it would land there.
  if (!GetApis().contains(name)) return;
  // The request is captured by value because the caller's reference may be gone when this runs.
  util::InvokeOnMainThread([request] {
    AudioService& audio = AudioService::GetInstance();
    if (request.C == QLatin1String("backgroundAudioManager")) {
      audio.BackgroundAudioManager(request);
      Answer(request, util::ApiResult::Success(nullptr));
    } else if (request.C == QLatin1String("innerAudio")) {
      Answer(request, audio.InnerAudio(request));
    } else {
      Answer(request, audio.GetAudioSources());
    }
  });
}

}  // namespace com::quandrel::veltor::service
