#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/boot_setting_keys.h"
#include "start_param_table.h"

namespace com::quandrel::veltor::service {

class VelTorBootConfig;

#define VELTOR_DECLARE_TEXT_SETTING(name, key) QString name() const;
#define VELTOR_DECLARE_INT_SETTING(name, key) int name() const;
#define VELTOR_DECLARE_FLAG_SETTING(name, key) bool name() const;
#define VELTOR_DECLARE_SETTINGS(LIST) \
  LIST(VELTOR_DECLARE_TEXT_SETTING, VELTOR_DECLARE_INT_SETTING, VELTOR_DECLARE_FLAG_SETTING)

// A group of setting accessors; it only refers back to the record that owns it.
class SettingGroup {
 public:
  explicit SettingGroup(const VelTorBootConfig* owner) : owner_(owner) {}
  SettingGroup(const SettingGroup&) = delete;
  SettingGroup& operator=(const SettingGroup&) = delete;

 protected:
  const VelTorBootConfig& Owner() const { return *owner_; }

 private:
  const VelTorBootConfig* owner_;
};

class TitleBarSettings : public SettingGroup {
 public:
  using SettingGroup::SettingGroup;
  VELTOR_DECLARE_SETTINGS(VELTOR_TITLE_BAR_SETTINGS)
};

class MoreMenuSettings : public SettingGroup {
 public:
  using SettingGroup::SettingGroup;
  VELTOR_DECLARE_SETTINGS(VELTOR_MORE_MENU_SETTINGS)
};

class CapsuleSettings : public SettingGroup {
 public:
  using SettingGroup::SettingGroup;
  VELTOR_DECLARE_SETTINGS(VELTOR_CAPSULE_SETTINGS)
};

// The data of the configuration record; copied member by member.
struct BootConfigFields {
  static constexpr char kApiPath[] = "/api/v1/zeb";

  QString app_id_;
  QString identify_;       // names the start-parameter file
  QString domain_md5_;     // first folder level under the data root
  QString domain_;         // without a trailing "/"
  QString api_path_ = QString::fromLatin1(kApiPath);
  int32_t encryption_type_ = 1;  // 1: SM3 signatures ("SM"), any other value MD5
  QString sdk_key_;
  QString secret_;
  QString finger_;
  QString sock_;
  QString current_user_id_;
  QStringList sdk_key_parts_;  // sdk_key_ opened with the general key, split at "&"
  QString data_root_;
  QString appstore_;
  bool pending_ = false;  // a pre-started runtime ("pending_" app id)
  QString hwnd_;
  QMap<QString, QString> app_;
  nlohmann::json settings_ = nlohmann::json::object();  // start-parameter files, merged in
  QString remote_debug_port_;
  wrapper::SettingTable param_table_;
  // Why the start-parameter file that is there could not be read (empty when it was read,
  // or when there is none): the start must not go on without its keys.
  QString start_params_fault_;
};

// The runtime's configuration record. The boot fills it from the decoded start parameters
// (from_json) and copies it into VelTorService; everything else reads it from there.
class VelTorBootConfig : public BootConfigFields {
 public:
  VelTorBootConfig();
  // Copies carry every member; the accessor groups always refer to the record they live in.
  VelTorBootConfig(const VelTorBootConfig& other);
  VelTorBootConfig& operator=(const VelTorBootConfig& other);

  // The per-user data folder shared with the SDK library.
  static QString DefaultDataRoot();
  // The start parameters opened from the sealed start text (the program's argument); null
  // when the text is empty, cannot be opened or is not one JSON value.
  static nlohmann::json DecodeStartText(const std::string& text);
  // First 32 hexadecimal digits of the SHA-256 digest of the app id; empty for an empty id.
  static QString IdentifyOf(const QString& app_id);

  // Merges the start-parameter file into settings_: the sealed file at path when it exists,
  // else the plain file named after the app id in "config" under the data root. A file that
  // is there but cannot be read, is empty or does not open to JSON (spoiled after it was
  // written) merges nothing and sets start_params_fault_.
  void LoadStartParams(const QString& path);
  // A pre-started runtime adopts the applet of a "launch_applet" message; false (nothing
  // changed) when this runtime is not pending.
  bool PendingLaunch(const nlohmann::json& data);
  // The remote debugging port as decimal text: the setting, else a free local port from a
  // random start in 30000-39999 upwards. Empty (no debugging port) when none is free up to 65535.
  QString GetRemoteDebugPort();
  // The first port from first_port up to 65535 that a local listener can take; empty if none.
  static QString FindFreeLocalPort(int first_port);
  // "remote_debug" of the settings, else the environment variable VELTOR_DEBUG, else empty.
  QString GetRemoteDebug() const;
  // The "app" entry of the start parameters, empty when there is none.
  QString GetAppValue(const QString& key) const;
  // Registers the secrets this record carries (and the app id of a real applet) as log mask words.
  void RegisterMaskWords() const;

  // Two-level look-up: a JSON string in settings_, else the table default.
  QString GetSetting(const char* key) const;
  int GetSettingInt(const char* key) const;
  bool GetSettingFlag(const char* key) const;
  // The second test of the look-up: whether the start settings carry the key as a JSON text
  // (rather than leaving it to the table default).
  bool IsSettingGivenAsText(const char* key) const;

  VELTOR_DECLARE_SETTINGS(VELTOR_RECORD_SETTINGS)

  TitleBarSettings title_bar_{this};
  MoreMenuSettings more_menu_{this};
  CapsuleSettings capsule_{this};

 private:
  friend void from_json(const nlohmann::json& start, VelTorBootConfig& config);

  const VelTorBootConfig& Owner() const { return *this; }
  void ReadStartText(const nlohmann::json& start);
  void SetSdkKey(const QString& sdk_key);
  // Secrets stay off the command line: they arrive in the start-parameter file (or the
  // launch message) and become identity fields, never settings.
  void AdoptSecrets(const nlohmann::json& source);
  void LoadSealedStartParams(const QString& path);
  void LoadPlainStartParams();
  // False when the text is not JSON.
  bool ApplyStartParamsText(const std::string& text);
  // Notes (and logs) why the file at path could not be read.
  void FailStartParams(const QString& path, const char* reason);
  void MergeStartParams(const nlohmann::json& patch);
};

// Fills the record from the decoded start JSON (browser process, once, at boot).
void from_json(const nlohmann::json& start, VelTorBootConfig& config);

}  // namespace com::quandrel::veltor::service
