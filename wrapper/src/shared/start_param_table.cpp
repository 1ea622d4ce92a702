/*
 * Holds the default and comparison text of each start setting and answers reads against them.
 * InitVelTorParams copies the constant rows into the caller's map; EffectiveSetting then lays the
 * start settings over a row's default, and the switch and number readers work on the text it
 * returns. PickTableSettings works on the supplying side: it goes through the table's keys and
 * gathers the texts that were really given, so defaults come in only at reading time. The table
 * must be filled before any of this: without its rows defaults are lost, switches read as off and
 * nothing is picked.
 */
#include "start_param_table.h"

#include <cstdlib>

namespace com::quandrel::veltor::wrapper {
namespace {

// Pointers to string literals let the whole table be a compile-time constant; InitVelTorParams
// copies the texts into strings that the map owns.
struct Row {
  const char* key;
  const char* default_value;
  const char* second_value;
};

// In insertion order. Capsule colours carry "#", the authorisation colours do not, and
// the agreement link colour is lower case: hosts and stored settings rely on these texts.
constexpr Row kRows[] = {
    {"qr_code", "", ""},
    {"qr_user_id", "", ""},
    {"qr_type", "", ""},
    {"page_path", "", ""},
    {"start_params", "", ""},
    {"proxy_methods", "", ""},
    {"show_loading", "1", ""},
    {"window_height", "-1", ""},
    {"window_width", "-1", ""},
    {"window_left", "-65535", ""},
    {"window_top", "-65535", ""},
    {"window_scale_factor", "1", ""},
    {"window_min_height", "0", ""},
    {"window_min_width", "0", ""},
    {"net_proxy", "NoProxy", ""},
    {"net_proxy_settings", "", ""},
    {"title_bar_back_button", "hidden", "normal"},
    {"title_bar_close_button", "normal", "normal"},
    {"title_bar_maximize_button", "normal", "normal"},
    {"title_bar_minimize_button", "normal", "normal"},
    {"more_menu.forward.visiable", "normal", "normal"},
    {"more_menu.setting.visiable", "normal", "normal"},
    {"more_menu.feedback.visiable", "normal", "normal"},
    {"more_menu.clear_cache.visiable", "normal", "normal"},
    {"more_menu.refresh.visiable", "normal", "normal"},
    {"more_menu.maximize.visiable", "normal", "normal"},
    {"more_menu.minimize.visiable", "normal", "normal"},
    {"title_bar_more_button", "normal", "normal"},
    {"title_bar.font.height", "0", ""},
    {"title_bar.back.url", "", ""},
    {"title_bar.home.url", "", ""},
    {"title_bar.font.families", "", ""},
    {"title_bar.height", "0", ""},
    {"title_bar.font.align", "center", ""},
    {"more_menu.btn.handler", "0", "1"},
    {"more_menu.__btn_list__", "", ""},
    {"capsule.width", "0", ""},
    {"capsule.height", "0", ""},
    {"capsule.right_margin", "0", ""},
    {"capsule.radius", "0", ""},
    {"capsule.border.width", "0", ""},
    {"capsule.border.light_color", "#d9d9d9", ""},
    {"capsule.background.light_color", "#FFFFFF", ""},
    {"capsule.more.light_image", "", ""},
    {"capsule.more.dark_image", "", ""},
    {"capsule.hover.color", "", ""},
    {"capsule.pressed.color", "", ""},
    {"capsule.more.width", "0", ""},
    {"capsule.close.light_image", "", ""},
    {"capsule.close.dark_image", "", ""},
    {"capsule.close.width", "0", ""},
    {"capsule.minimize.light_image", "", ""},
    {"capsule.minimize.dark_image", "", ""},
    {"capsule.maximize.light_image", "", ""},
    {"capsule.maximize.dark_image", "", ""},
    {"capsule.normalize.light_image", "", ""},
    {"capsule.normalize.dark_image", "", ""},
    {"host.window.hwnd", "", ""},
    {"authorize_reject_button_radius_light", "4", ""},
    {"authorize_reject_button_background_light", "FFFFFF", ""},
    {"authorize_reject_button_background_pressed_light", "D9D9D9", ""},
    {"authorize_reject_button_background_hover_light", "F2F2F2", ""},
    {"authorize_reject_button_border_light", "E2E2E2", ""},
    {"authorize_reject_button_border_pressed_light", "E2E2E2", ""},
    {"authorize_reject_button_text_light", "222222", ""},
    {"authorize_reject_button_text_pressed_light", "222222", ""},
    {"authorize_allow_button_radius_light", "4", ""},
    {"authorize_allow_button_background_light", "4285F4", ""},
    {"authorize_allow_button_background_pressed_light", "387ECF", ""},
    {"authorize_allow_button_background_hover_light", "3E7EE7", ""},
    {"authorize_allow_button_border_light", "4285F4", ""},
    {"authorize_allow_button_border_pressed_light", "387ECF", ""},
    {"authorize_allow_button_text_light", "FFFFFF", ""},
    {"authorize_allow_button_text_pressed_light", "FFFFFF", ""},
    {"authorize_applet_name_size", "16", ""},
    {"authorize_applet_name_color_light", "222222", ""},
    {"authorize_title_size", "17", ""},
    {"authorize_title_color_light", "222222", ""},
    {"authorize_description_size", "14", ""},
    {"authorize_description_color_light", "666666", ""},
    {"authorize_agreement_title_size", "16", ""},
    {"authorize_agreement_title_color_light", "222222", ""},
    {"authorize_agreement_description_size", "14", ""},
    {"authorize_agreement_description_color_light", "222222", ""},
    {"authorize_agreement_link_color_light", "4285f4", ""},
    {"authorize_agreement_icon_light", "", ""},
    {"custom_about_page", "", ""},
    {"custom_feedback_page", "", ""},
    {"route_loading_timeout", "300", ""},
    {"launch_timeout", "60000", ""},
    {"language", "zh_CN", ""},
    {"h5_origin_url", "", ""},
    {"encrypt_user_id", "1", "0"},
    {"current_phone_number", "", ""},
    {"current_channel", "", ""},
    {"start_url", "", ""},
    {"referrerInfo", "{}", ""},
    {"widget_debug_port", "", ""},
    {"remote_debug_port", "", ""},
    {"auto_show_remote_debug", "0", "1"},
    {"remote_debug", "", ""},
    {"view_mode", "desktop", ""},
    {"boot_screen", "0", "0"},
    {"orientation", "", ""},
    {"development_framework", "", ""},
    {"helper_process", "0", "1"},
};

// The returned pointer refers into the caller's object and holds only while that object lives
// unchanged. A null, array or plain value passed as `object` counts as having no members.
const nlohmann::json* StringMember(const nlohmann::json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return (it != object.end() && it->is_string()) ? &*it : nullptr;
}

}  // namespace

void InitVelTorParams(SettingTable& table) {
  for (const Row& row : kRows) {
    // Assignment replaces a row as a whole, so its three flag bits are cleared too; rows under
    // other keys stay as they are.
    table[row.key] = SettingEntry{row.default_value, {}, row.second_value};
  }
}

std::string EffectiveSetting(const SettingTable& table, const nlohmann::json& settings, const std::string& key) {
  // A present string wins even when it is empty: "language" set to "" reads as "", not "zh_CN". A
  // JSON number does not count, so "route_loading_timeout" given as 500 still reads as "300". This
  // lookup comes before the table's, so a key without a row still yields its text from `settings`.
  if (const nlohmann::json* value = StringMember(settings, key)) return value->get<std::string>();
  auto row = table.find(key);
  return row == table.end() ? std::string() : row->second.default_value;
}

bool SettingSwitch(const SettingTable& table, const nlohmann::json& settings, const std::string& key) {
  auto row = table.find(key);
  // The comparison is exact text, with no notion of true or false. "helper_process" has default
  // "0" and comparison text "1", so it is off until set to "1", and "true" or "01" leave it off.
  // "encrypt_user_id" runs the other way round: it counts as on when its text is "0". Use this
  // only for rows with a comparison text, because "qr_code", empty on both sides, would read as on
  // when unset.
  return row != table.end() && EffectiveSetting(table, settings, key) == row->second.second_value;
}

std::int64_t SettingNumber(const SettingTable& table, const nlohmann::json& settings, const std::string& key) {
  const std::string text = EffectiveSetting(table, settings, key);
  // Reading stops at the first character that is no digit: "12px" gives 12, "1.5" gives 1,
  // "#d9d9d9" gives 0. A caller cannot tell a real 0 from a text without a number.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<std::int64_t>(value);
}

nlohmann::json PickTableSettings(const SettingTable& table, const nlohmann::json& configuration,
                                 const nlohmann::json* parameters) {
  // Starts as an object, so that picking nothing yields {} and not null.
  nlohmann::json picked = nlohmann::json::object();
  for (const auto& [key, entry] : table) {
    (void)entry;
    // `parameters` may be null, and then only the configuration counts. A member of another type
    // is passed over here, so a numeric "language" does not hide the configuration's text, whereas
    // an empty string does.
    const nlohmann::json* value = parameters != nullptr ? StringMember(*parameters, key) : nullptr;
    if (value == nullptr) value = StringMember(configuration, key);
    // With parameters {"language":"en_US"} and configuration
    // {"language":"zh_CN","view_mode":"desktop"} the result is
    // {"language":"en_US","view_mode":"desktop"}. The map's iteration order does not show, because
    // the JSON object sorts its keys.
    if (value != nullptr) picked[key] = *value;
  }
  return picked;
}

}  // namespace com::quandrel::veltor::wrapper
