/*
 * Keeps one process-wide table of service functions and fills its empty slots with lambdas that
 * forward to the privacy, record, file and socket services. Code that needs another behaviour sets
 * its slot on the object from Get; InstallProgramServices tests each slot before writing, so it
 * may run before or after that, and a second run changes nothing.
 */
#include "manager/window_services.h"

#include "service/file_service.h"
#include "service/privacy_service.h"
#include "service/record_service.h"
#include "service/socket_service.h"

namespace com::quandrel::veltor::manager {

WindowServices& WindowServices::Get() {
  static WindowServices services;
  return services;
}

void WindowServices::InstallProgramServices() {
  WindowServices& services = Get();
  if (!services.privacy_alert_info) {
    // The service object is looked up when the lambda runs, not while the table is filled, so
    // installing does not itself reach for any service.
    services.privacy_alert_info = [](const QString& scope, std::shared_ptr<util::ApiCallbacks> callbacks,
                                     JsonDone done) {
      service::PrivacyService::GetInstance().GetPrivacyAlertInfo(scope, std::move(callbacks), std::move(done));
    };
  }
  if (!services.about_page_privacy_data) {
    services.about_page_privacy_data = [](JsonDone done) {
      service::PrivacyService::GetInstance().GetAboutPagePrivacyData(std::move(done));
    };
  }
  if (!services.record_send_error) {
    services.record_send_error = [](const QString& text) { service::RecordService::GetInstance().SendError(text); };
  }
  if (!services.record_pause_if_recording) {
    services.record_pause_if_recording = [] { service::RecordService::GetInstance().PauseIfRecording(); };
  }
  if (!services.choose_image) {
    services.choose_image = [](const QString& kind, const nlohmann::json& params,
                               std::shared_ptr<util::ApiCallbacks> callbacks) {
      service::FileService::GetInstance().ChooseImage(kind, params, std::move(callbacks));
    };
  }
  if (!services.destroy_sockets) {
    services.destroy_sockets = [] { service::SocketService::GetInstance().DestroySockets(); };
  }
}

}  // namespace com::quandrel::veltor::manager
