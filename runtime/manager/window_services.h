#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::util {
class ApiCallbacks;
}

namespace com::quandrel::veltor::manager {

// What the applet window and the built-in page callbacks need of the device, file and
// network services: the privacy records, the recorder, the picture picker and the sockets.
// The program installs the real services at start (InstallProgramServices); where one is
// missing the window uses the stand-in named below. Main thread.
struct WindowServices {
  using JsonDone = std::function<void(const nlohmann::json& record)>;

  // The authorisation record of a scope ({"authorize_status", "custom_doc_url", texts}),
  // handed to `done` once. Missing: the stored decision of the scope as the only key.
  std::function<void(const QString& scope, std::shared_ptr<util::ApiCallbacks> callbacks, JsonDone done)>
      privacy_alert_info;
  // The about page's privacy record, handed to `done` once. Missing: an empty object.
  std::function<void(JsonDone done)> about_page_privacy_data;
  // The recorder's error event and its pause. Missing: nothing.
  std::function<void(const QString& text)> record_send_error;
  std::function<void()> record_pause_if_recording;
  // The picture picker: success with {"tempFilePaths", "tempFiles"}, fail when cancelled.
  // Missing: fail.
  std::function<void(const QString& kind, const nlohmann::json& params, std::shared_ptr<util::ApiCallbacks> callbacks)>
      choose_image;
  // Closes every TCP and UDP socket of the applet. Missing: the socket service itself.
  std::function<void()> destroy_sockets;

  static WindowServices& Get();
  // Fills every member still missing with the program's own device, file and network
  // services; members a caller set stay as they are.
  static void InstallProgramServices();
};

}  // namespace com::quandrel::veltor::manager
