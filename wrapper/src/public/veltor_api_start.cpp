// The three start exports; the start itself is StartApplet.
#include <nlohmann/json.hpp>

#include "export_guards.h"
#include "veltor_api.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace logger = com::quandrel::veltor::logger;

extern "C" {

int veltor_start_applet(const char* appstore, const char* appid) {
  // The store is tested before the applet id, so a call with both arguments bad reports the store
  // error.
  if (wrapper::IsEmptyText(appstore)) {
    logger::Error("veltor_start_applet: appstore is null or empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  return StartApplet(appstore, appid, nullptr, nullptr);
}

// The handle is passed on untested, so a null handle makes the same StartApplet call as
// veltor_start_applet.
int veltor_start_applet_params(const char* appstore, const char* appid, VelTorParams params) {
  if (wrapper::IsEmptyText(appstore)) {
    logger::Error("veltor_start_applet_params: appstore is null or empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  return StartApplet(appstore, appid, params, nullptr);
}

int veltor_start_applet_qrcode(const char* appstore, const char* qrcode, const char* qr_user_id) {
  if (wrapper::IsEmptyText(appstore)) {
    logger::Error("veltor_start_applet_qrcode: appstore is null or empty");
    return VELTOR_ERROR_APPSTORE_EMPTY;
  }
  if (wrapper::IsEmptyText(qrcode)) return VELTOR_ERROR_QRCODE_EMPTY;
  // The test above must come first, because building a JSON string from a null pointer is
  // undefined behaviour.
  nlohmann::json params{{"qr_code", qrcode}};
  if (!wrapper::IsEmptyText(qr_user_id)) params["qr_user_id"] = qr_user_id;
  // The applet id is empty text, so no id check runs here. The object is a local, so its address
  // is valid only until this call returns.
  return StartApplet(appstore, "", &params, nullptr);
}

}  // extern "C"
