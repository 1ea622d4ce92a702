/*
 * Checks how the start settings table is filled, read and filtered. Each test starts from rows
 * written by InitVelTorParams: the first three inspect those rows, and two parameterized suites
 * feed the table to the readers and to PickTableSettings. A reading case expects a text, a switch
 * state and a number for one key, while a picking case expects the whole JSON object built from
 * two sources.
 */
#include "start_param_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using com::quandrel::veltor::wrapper::EffectiveSetting;
using com::quandrel::veltor::wrapper::InitVelTorParams;
using com::quandrel::veltor::wrapper::PickTableSettings;
using com::quandrel::veltor::wrapper::SettingEntry;
using com::quandrel::veltor::wrapper::SettingNumber;
using com::quandrel::veltor::wrapper::SettingSwitch;
using com::quandrel::veltor::wrapper::SettingTable;
using nlohmann::json;

SettingTable Table() {
  SettingTable table;
  InitVelTorParams(table);
  return table;
}

TEST(StartParamTable, HoldsEveryKeyWithClearFlags) {
  SettingTable table = Table();
  // An added or dropped key fails here, and the overwrite test below has to move with it because
  // it expects this count plus one.
  EXPECT_EQ(table.size(), 106u);
  for (const auto& [key, entry] : table) EXPECT_TRUE(entry.flags.none()) << key;
}

TEST(StartParamTable, OnlySwitchRowsCarryAComparisonText) {
  const std::set<std::string> switches = {
      "title_bar_back_button", "title_bar_close_button", "title_bar_maximize_button",
      "title_bar_minimize_button", "more_menu.forward.visiable", "more_menu.setting.visiable",
      "more_menu.feedback.visiable", "more_menu.clear_cache.visiable", "more_menu.refresh.visiable",
      "more_menu.maximize.visiable", "more_menu.minimize.visiable", "title_bar_more_button",
      "more_menu.btn.handler", "encrypt_user_id", "auto_show_remote_debug", "boot_screen", "helper_process"};
  std::set<std::string> with_second;
  // The temporary table lives until the loop ends, since the range-for binds it to a reference.
  for (const auto& [key, entry] : Table()) {
    if (!entry.second_value.empty()) with_second.insert(key);
  }
  // Comparing whole sets catches a listed row that lacks a comparison text as well as an unlisted
  // row that has one.
  EXPECT_EQ(with_second, switches);
}

TEST(StartParamTable, InitOverwritesRowsAlreadyPresent) {
  // One key belongs to the table and one does not. The first row is replaced, second text
  // included, and the other stays, so the size becomes 106 + 1 = 107.
  SettingTable table{{"language", SettingEntry{"en", {}, "x"}}, {"not_a_setting", SettingEntry{"1", {}, ""}}};
  InitVelTorParams(table);
  EXPECT_EQ(table.at("language").default_value, "zh_CN");
  EXPECT_EQ(table.at("language").second_value, "");
  EXPECT_EQ(table.size(), 107u);
}

struct ReadCase {
  const char* name;
  json settings;
  const char* key;
  std::string text;
  bool on;
  std::int64_t number;
};

class SettingReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingReading, FollowsTheTwoLevelRule) {
  const ReadCase& c = GetParam();
  SettingTable table = Table();
  EXPECT_EQ(EffectiveSetting(table, c.settings, c.key), c.text);
  EXPECT_EQ(SettingSwitch(table, c.settings, c.key), c.on);
  EXPECT_EQ(SettingNumber(table, c.settings, c.key), c.number);
}

// Only a JSON string in the settings counts: the number 800 for window_width leaves the default
// "-1". Switches compare bytes, so "Normal" is off where "normal" is on, and encrypt_user_id is
// off although its text "1" reads as the number 1. Number reading stops at the first character
// that does not fit, so "  -42px" gives -42. A key without a row still yields its settings text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingReading,
    ::testing::Values(
        ReadCase{"BackButtonOffUntilSetNormal", json::object(), "title_bar_back_button", "hidden", false, 0},
        ReadCase{"BackButtonSetNormal", json{{"title_bar_back_button", "normal"}}, "title_bar_back_button",
                 "normal", true, 0},
        ReadCase{"CloseButtonOnByDefault", json::object(), "title_bar_close_button", "normal", true, 0},
        ReadCase{"SwitchComparesBytes", json{{"title_bar_close_button", "Normal"}}, "title_bar_close_button",
                 "Normal", false, 0},
        ReadCase{"EncryptUserIdDefaultReadsFalse", json::object(), "encrypt_user_id", "1", false, 1},
        ReadCase{"HelperProcessSetOne", json{{"helper_process", "1"}}, "helper_process", "1", true, 1},
        ReadCase{"NumberMemberFallsBackToDefault", json{{"window_width", 800}}, "window_width", "-1", false, -1},
        ReadCase{"BooleanMemberFallsBackToDefault", json{{"show_loading", false}}, "show_loading", "1", false, 1},
        ReadCase{"NullMemberFallsBackToDefault", json{{"language", nullptr}}, "language", "zh_CN", false, 0},
        ReadCase{"SettingsNotAnObject", json::array({"language"}), "language", "zh_CN", false, 0},
        ReadCase{"NumberPrefixWithBlanksAndSign", json{{"title_bar.height", "  -42px"}}, "title_bar.height",
                 "  -42px", false, -42},
        ReadCase{"NumberWithoutDigitsIsZero", json{{"capsule.width", "wide"}}, "capsule.width", "wide", false, 0},
        ReadCase{"KeyOutsideTheTable", json{{"workers", "4"}}, "workers", "4", false, 4},
        ReadCase{"UnknownKeyUnset", json::object(), "no_such_key", "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct PickCase {
  const char* name;
  json configuration;
  // Empty becomes a null pointer in the call; json(nullptr) is a separate case, a valid pointer to
  // a JSON null.
  std::optional<json> parameters;
  json expected;
};

class PickingSettings : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickingSettings, CopiesOnlyTableTexts) {
  const PickCase& c = GetParam();
  SettingTable table = Table();
  json picked = PickTableSettings(table, c.configuration, c.parameters ? &*c.parameters : nullptr);
  EXPECT_EQ(picked, c.expected);
}

// A per-start string wins over a configuration string, and without either the key is left out.
// With 800 per start and "640" configured, the number is passed over and "640" is picked. Unlike
// the readers, picking drops keys that have no row, such as workers.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickingSettings,
    ::testing::Values(
        PickCase{"PerStartTextWins", json{{"language", "en"}}, json{{"language", "fr"}}, json{{"language", "fr"}}},
        PickCase{"ConfigurationWhenNoPerStartText", json{{"language", "en"}}, json::object(),
                 json{{"language", "en"}}},
        PickCase{"NeitherGivesNoMember", json::object(), json::object(), json::object()},
        PickCase{"PerStartNumberLosesToConfigurationText", json{{"window_width", "640"}},
                 json{{"window_width", 800}}, json{{"window_width", "640"}}},
        PickCase{"NumberAnywhereIsNeverCopied", json{{"window_width", 640}}, json{{"window_width", 800}},
                 json::object()},
        PickCase{"NullHandleUsesConfiguration", json{{"view_mode", "mobile"}}, std::nullopt,
                 json{{"view_mode", "mobile"}}},
        PickCase{"HandleThatIsNotAnObject", json{{"view_mode", "mobile"}}, json(nullptr),
                 json{{"view_mode", "mobile"}}},
        PickCase{"ConfigurationNotAnObject", json("language"), json{{"language", "fr"}}, json{{"language", "fr"}}},
        PickCase{"KeysOutsideTheTableNeverAppear",
                 json{{"appkey", "k"}, {"secret", "s"}, {"domain", "d"}, {"workers", "2"}},
                 json{{"workers", "3"}, {"sdk_key", "x"}}, json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
