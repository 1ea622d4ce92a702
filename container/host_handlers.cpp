/*
 * Answers the applet, web-view and proxy calls that the SDK library makes into the sample
 * container, and ends the process on two lifecycle events. A handler that needs parameters takes
 * them from JSON text through TextOf or ParseJsonText, and one that replies passes its callback id
 * to Answer. Applet and web-view handlers get the parameters second and the appid last; proxy
 * handlers get them the other way round.
 */
#include "host_handlers.h"

#include <string>

#include <nlohmann/json.hpp>

#include "config_file.h"
#include "container_output.h"
#include "container_settings.h"
#include "sample_host.h"

namespace com::quandrel::veltor::container {
namespace {

using nlohmann::json;

// Every answer: a handle with the members set, handed to the library, then freed.
void Answer(int callback_id, const json& members) {
  VelTorParams answer = veltor_create_params();
  // Only strings and integers are carried over; a member of another kind is silently left out, so
  // nested data must first become text through Compact.
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->is_string()) {
      veltor_params_set(answer, it.key().c_str(), it->get_ref<const std::string&>().c_str());
    } else if (it->is_number_integer()) {
      veltor_params_set_int(answer, it.key().c_str(), it->get<int>());
    }
  }
  veltor_callback_success(callback_id, answer);
  veltor_destory_params(answer);
}

// A text member of the parameters; empty when missing, not a text, or not an object.
std::string TextOf(const char* params, const char* key) {
  const json value = ParseJsonText(params ? params : "");
  if (!value.is_object()) return std::string();
  const auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Bytes that are not valid UTF-8, possible in a folder path, become replacement characters; the
// default error handler would throw out of the callback instead.
std::string Compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

void BaseSetting(const char*, const char*, void*, int callback_id, const char*) {
  const std::string folder = GetParentDirectory();
  json settings = json::object();
  settings["theme_color"] = "#125AFF";
  settings["domain"] = kSampleServer;
  settings["functionality_disable"] = {"checkUpdate", "about", "setting"};
  settings["logo"] = "file://" + folder + "/logo.png";
  settings["banner"] = "file://" + folder + "/banner.png";
  Answer(callback_id, {{"data", Compact(settings)}});
}

void NavigateToMiniProgram(const char*, const char* params, void*, int, const char*) {
  // A missing appId is passed on as an empty string, and the callback id is left unanswered.
  SampleHost::StartOnStoreOne(TextOf(params, "appId"));
}

void OpenExternalLink(const char*, const char* params, void*, int, const char*) {
  // The sample only reads the address; a host would open it.
  (void)TextOf(params, "url");
}

void FramesetSwap(const char*, const char*, void*, int callback_id, const char* appid) {
  veltor_frameset_swap(appid);
  Answer(callback_id, json::object());
}

void FramesetStretch(const char*, const char* params, void*, int callback_id, const char* appid) {
  const json value = ParseJsonText(params ? params : "");
  if (value.is_object()) {
    const auto it = value.find("stretch");
    if (it != value.end() && it->is_number()) {
      // A fraction is cut toward zero; values outside the int range are refused by the library.
      const double stretch = it->get<double>();
      // The range is checked before the cast because converting a double that does not fit an int
      // is undefined. So 2.9 becomes 2 and -2.9 becomes -2, while 2147483648 skips the call; the
      // request is answered either way.
      if (stretch > -2147483648.0 && stretch < 2147483648.0) veltor_frameset_stretch(appid, static_cast<int>(stretch));
    }
  }
  Answer(callback_id, json::object());
}

void WebviewTest(const char*, const char*, void*, int callback_id, const char*) {
  WriteLine("webview_test");
  Answer(callback_id, {{"window_width", "900"}, {"window_height", 123456}});
}

void MoreMenu(const char*, const char*, void*, int callback_id, const char*) {
  const json menus = json::array({{{"id", "menu100"}, {"name", "menu100"}, {"type", 0},
                                   {"icon", GetParentDirectory() + "/menu_item.png"}},
                                  {{"id", "VCShareAPPTimeline"}, {"name", "VCShareAPPTimeline"}, {"type", 1}}});
  Answer(callback_id, {{"data", Compact(menus)}});
}

void GrayRelease(const char*, const char*, void*, int callback_id, const char*) {
  Answer(callback_id, {{"key1", "value1"}, {"key2", "value2"}});
}

// Here the last argument is the parameter text, printed as received; null prints the prefix alone.
// No answer is sent.
void MoreMenuClick(const char*, const char*, void*, int, const char* params) {
  WriteLine(std::string("more_menu_click_cb callback:") + (params ? params : ""));
}

void LifecycleClose(LifecycleType, const char*, void*) { EndNow(0); }

void LifecycleCrash(LifecycleType, const char*, void*) { EndNow(0); }

// Both handlers ignore the appid and end the whole process, so the first registered applet to
// close takes the container down even while others run.
void RegisterLifecycle(const char* appid) {
  veltor_register_lifecycle(appid, kLifecycleClosed, &LifecycleClose, nullptr);
  veltor_register_lifecycle(appid, kLifecycleReserved, &LifecycleCrash, nullptr);
}

void RegisterProxyMethods() {
  veltor_register_proxy("more_custom_menu", &MoreMenu, nullptr);
  veltor_register_proxy("gray_release", &GrayRelease, nullptr);
  veltor_register_proxy("more_custom_menu_click", &MoreMenuClick, nullptr);
}

}  // namespace com::quandrel::veltor::container
