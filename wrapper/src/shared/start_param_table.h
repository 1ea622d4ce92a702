#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::wrapper {

// One row of the start-parameter table: the text that counts when nobody sets the key,
// three flag bits that no reader tests, and the comparison text of switch settings.
struct SettingEntry {
  std::string default_value;
  std::bitset<3> flags;
  std::string second_value;
};

using SettingTable = std::unordered_map<std::string, SettingEntry>;

// Inserts every per-start setting key with its default and comparison text; rows already
// present under the same key are overwritten. The SDK library and the runtime program
// compile this same table.
void InitVelTorParams(SettingTable& table);

// Reading rules shared by every reader of the table. `settings` is the start settings
// object; only a JSON string member counts, anything else falls back to the row default.
// A key outside the table reads as the empty text.
std::string EffectiveSetting(const SettingTable& table, const nlohmann::json& settings, const std::string& key);

// A switch is on exactly when the effective text equals the row's comparison text; a key
// outside the table is never on.
bool SettingSwitch(const SettingTable& table, const nlohmann::json& settings, const std::string& key);

// The decimal number the effective text begins with (leading blanks and a sign allowed),
// 0 when there is none; saturates at the 64-bit range.
std::int64_t SettingNumber(const SettingTable& table, const nlohmann::json& settings, const std::string& key);

// Picks, for every key of the table, the per-start text when `parameters` holds one, else
// the store configuration's text. Values of other JSON types and keys outside the table are
// never copied, and defaults are never written.
nlohmann::json PickTableSettings(const SettingTable& table, const nlohmann::json& configuration,
                                 const nlohmann::json* parameters);

}  // namespace com::quandrel::veltor::wrapper
