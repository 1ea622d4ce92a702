/*
 * Turns the sealed start text and the start-parameter file into one record of identity fields and
 * settings. DecodeStartText opens the text; from_json reads the identity from it and then merges
 * the file named by identify_ into settings_. A pending runtime repeats that last step in
 * PendingLaunch, once it learns its app id. The secret members are taken out before the merge and
 * kept in fields of their own. The accessors generated at the end look their key up again at every
 * call, so a later merge shows at once.
 */
#include "app/veltor_boot_config.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/logging.h"
#include "app/safe_path.h"
#include "app/sealed_text.h"
#include "data_root.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {
namespace {

namespace JsonUtil = util::JsonUtil;
using Json = nlohmann::json;
using util::Logging;
using util::SafePath;

// The member as text when it is a JSON string.
bool TakeString(const Json& object, const char* key, QString& field) {
  // Every false return leaves the field as it was, so an absent or mistyped member never clears a
  // value set earlier.
  if (!object.is_object()) return false;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  field = QString::fromStdString(it->get<std::string>());
  return true;
}

// The whole file; false when it cannot be opened or read (a folder in its place too).
bool ReadWhole(const QString& path, QByteArray* bytes) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
  *bytes = file.readAll();
  // readAll hands back what it got when a read breaks off; only the error state tells a partial
  // file from a whole one.
  return file.error() == QFileDevice::NoError;
}

// A throw-away listener on 127.0.0.1 (plain sockets: the boot probes before Qt's event
// dispatcher exists).
bool CanListenLocally(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With SO_REUSEADDR, bind can succeed beside another socket that is bound but not yet listening,
  // so listen has to succeed as well.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

std::string MaskedDump(const Json& value) { return JsonUtil::DumpStd(Logging::MaskedSecrets(value)); }

constexpr char kSecretKey[] = "secret";
constexpr char kSdkKeyKey[] = "sdk_key";

}  // namespace

VelTorBootConfig::VelTorBootConfig() { data_root_ = DefaultDataRoot(); }

// Only the base is copied. The accessor groups run their own initialisers with the new record's
// address, and assignment leaves them alone. A data member added outside BootConfigFields would be
// lost in both.
VelTorBootConfig::VelTorBootConfig(const VelTorBootConfig& other) : BootConfigFields(other) {}

VelTorBootConfig& VelTorBootConfig::operator=(const VelTorBootConfig& other) {
  BootConfigFields::operator=(other);
  return *this;
}

QString VelTorBootConfig::DefaultDataRoot() { return QString::fromStdString(utils::DataRoot()); }

Json VelTorBootConfig::DecodeStartText(const std::string& text) {
  if (text.empty()) return nullptr;
  const QByteArray opened = util::SealedText::OpenContent(QByteArray::fromStdString(text));
  // The opened text ends at its first zero byte.
  const std::string plain(opened.constData(), ::qstrnlen(opened.constData(), opened.size()));
  if (opened.isEmpty() || !JsonUtil::IsValid(plain)) return nullptr;
  return JsonUtil::Parse(plain);
}

QString VelTorBootConfig::IdentifyOf(const QString& app_id) {
  // The digest of an empty id would look like a real file name, and from_json would go looking for
  // that file.
  if (app_id.isEmpty()) return QString();
  return QString::fromLatin1(QCryptographicHash::hash(app_id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The JSON library finds this function by its name and signature when a JSON value is converted to
// the record.
void from_json(const Json& start, VelTorBootConfig& config) {
  wrapper::InitVelTorParams(config.param_table_);
  VT_LOG(Debug) << "VelTorBootConfig from_json:" << MaskedDump(start).c_str();
  // Must run before the path is built: it sets identify_ and may replace data_root_.
  config.ReadStartText(start);
  if (!config.identify_.isEmpty()) {
    config.LoadStartParams(config.data_root_ + QStringLiteral("/config/") + config.identify_);
  }
}

void VelTorBootConfig::ReadStartText(const Json& start) {
  if (TakeString(start, "app_id", app_id_)) pending_ = app_id_.startsWith(QLatin1String("pending_"));
  // An identify that is given wins over the derived one, even when it is empty; from_json then
  // loads no file.
  if (!TakeString(start, "identify", identify_)) identify_ = IdentifyOf(app_id_);
  TakeString(start, "domain", domain_);
  QString sdk_key;
  if (TakeString(start, kSdkKeyKey, sdk_key)) SetSdkKey(sdk_key);
  TakeString(start, kSecretKey, secret_);
  TakeString(start, "current_user_id", current_user_id_);
  TakeString(start, "finger", finger_);
  TakeString(start, "sock", sock_);
  TakeString(start, "hwnd", hwnd_);
  TakeString(start, "appstore", appstore_);
  QString root;
  // An empty path is ignored, since it would turn the folder into "/config" at the root of the
  // file system.
  if (TakeString(start, "process.veltor.path", root) && !root.isEmpty()) data_root_ = root;
  // Done before the digest, so that "host/" and "host" share one folder name. Only one slash is
  // removed.
  if (domain_.endsWith(QLatin1Char('/'))) domain_.chop(1);
  domain_md5_ = QString::fromLatin1(QCryptographicHash::hash(domain_.toUtf8(), QCryptographicHash::Md5).toHex());
  const Json app = JsonUtil::GetValue(start, "app");
  if (app.is_object()) {
    // The entries are replaced as a whole, not merged, and those that are not strings are skipped.
    app_.clear();
    for (auto it = app.begin(); it != app.end(); ++it) {
      if (it->is_string()) app_.insert(QString::fromStdString(it.key()), JsonUtil::ToQString(*it));
    }
  }
}

void VelTorBootConfig::SetSdkKey(const QString& sdk_key) {
  sdk_key_ = sdk_key;
  const QString opened = QString::fromUtf8(util::SealedText::OpenGeneral(sdk_key.toUtf8()));
  // Empty parts are kept so that the later ones hold their positions: "a&&c" gives "a", "" and
  // "c".
  sdk_key_parts_ = opened.split(QLatin1Char('&'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// Fills only fields that are still empty, so the first source to deliver a secret wins: the start
// text, then a launch message, then the start-parameter file.
void VelTorBootConfig::AdoptSecrets(const Json& source) {
  QString value;
  if (secret_.isEmpty() && TakeString(source, kSecretKey, value)) secret_ = value;
  if (sdk_key_.isEmpty() && TakeString(source, kSdkKeyKey, value)) SetSdkKey(value);
}

void VelTorBootConfig::LoadStartParams(const QString& path) {
  // Only the file of this load counts: a pre-started runtime's own file no longer matters once
  // its applet's file is read.
  start_params_fault_.clear();
  // A name that is not one safe component could reach files outside "config".
  const bool named_safely = SafePath::IsSafeComponent(QFileInfo(path).fileName()) &&
                            QFileInfo(path).absolutePath() == QFileInfo(data_root_ + QStringLiteral("/config")).absoluteFilePath();
  // The folder is compared as well as the name, because in "config/../x" the last component "x"
  // alone would pass. An unsafe path and a missing file both lead to the plain file; once the
  // sealed file exists, its failure is final and the plain file is not tried.
  if (named_safely && QFileInfo::exists(path)) {
    LoadSealedStartParams(path);
    return;
  }
  LoadPlainStartParams();
}

void VelTorBootConfig::LoadSealedStartParams(const QString& path) {
  QByteArray sealed;
  if (!ReadWhole(path, &sealed)) return FailStartParams(path, "it cannot be read");
  if (sealed.isEmpty()) {
    VT_LOG(Warning) << "start_params read empty";
    return FailStartParams(path, "it is empty");
  }
  if (!ApplyStartParamsText(util::SealedText::OpenContent(sealed).toStdString())) {
    FailStartParams(path, "it does not open to JSON");
  }
}

void VelTorBootConfig::LoadPlainStartParams() {
  // The app id is used here as a file name without hashing, so it must be a single safe component.
  // An unsafe id or a missing file is no fault: nothing is merged and start_params_fault_ stays
  // empty.
  if (!SafePath::IsSafeComponent(app_id_)) return;
  const QString path = data_root_ + QStringLiteral("/config/") + app_id_;
  if (!QFileInfo::exists(path)) return;
  QByteArray text;
  if (!ReadWhole(path, &text)) return FailStartParams(path, "it cannot be read");
  if (text.isEmpty()) {
    VT_LOG(Warning) << "start_params read empty";
    return FailStartParams(path, "it is empty");
  }
  if (!ApplyStartParamsText(text.toStdString())) FailStartParams(path, "it is not JSON");
}

void VelTorBootConfig::FailStartParams(const QString& path, const char* reason) {
  // Callers come here before anything was merged, so settings_ still holds what it held before the
  // load.
  start_params_fault_ = QLatin1String(reason);
  VT_LOG(Error).noquote() << "start-parameter file cannot be used," << reason << ":" << path;
}

bool VelTorBootConfig::ApplyStartParamsText(const std::string& text) {
  if (!JsonUtil::IsValid(text)) {
    VT_LOG(Warning) << "start_params parse fail";
    return false;
  }
  const Json patch = JsonUtil::Parse(text);
  VT_LOG(Debug) << "VelTorBootConfig content: " << MaskedDump(patch).c_str();
  MergeStartParams(patch);
  return true;
}

// Works on a copy: the secrets move to their fields first and are then erased, so the merge cannot
// carry them into settings_. The object test is needed because erasing by key throws on any other
// JSON type.
void VelTorBootConfig::MergeStartParams(const Json& patch) {
  Json settings = patch;
  if (settings.is_object()) {
    AdoptSecrets(settings);
    settings.erase(kSecretKey);
    settings.erase(kSdkKeyKey);
  }
  // Merge-patch rules apply: members of the patch overwrite, null removes, and the rest stays.
  // {"a":"1","b":"2"} patched with {"b":null,"c":"3"} becomes {"a":"1","c":"3"}. A patch that is
  // not an object replaces settings_ entirely.
  settings_.merge_patch(settings);
}

bool VelTorBootConfig::PendingLaunch(const Json& data) {
  const QString appid = JsonUtil::GetQString(data, "appid");
  VT_LOG(Debug) << "PendingLaunch " << MaskedDump(data).c_str() << MaskedDump(settings_).c_str();
  const Json params = JsonUtil::GetValue(data, "params");
  VT_LOG(Debug) << "PendingLaunch appstore" << appstore_ << JsonUtil::GetQString(params, "appstore");
  if (!pending_) return false;
  // The new id and its identify_ must be in place before the load: the sealed file is named after
  // one, the plain file after the other.
  app_id_ = appid;
  identify_ = IdentifyOf(appid);
  TakeString(data, "hwnd", hwnd_);
  // Before the load, so that a secret in the launch message takes precedence over one in the file.
  AdoptSecrets(params);
  LoadStartParams(data_root_ + QStringLiteral("/config/") + identify_);
  // Last, when the real app id and the secrets from both sources are known.
  RegisterMaskWords();
  return true;
}

QString VelTorBootConfig::GetRemoteDebugPort() {
  // A port once found is kept, so repeated calls agree. An empty result is not remembered, and the
  // next call searches again.
  if (!remote_debug_port_.isEmpty()) return remote_debug_port_;
  const QString configured = JsonUtil::GetQString(settings_, "remote_debug_port");
  if (!configured.isEmpty()) {
    remote_debug_port_ = configured;
    return remote_debug_port_;
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // A random value of 12345 leaves 2345 and starts the search at 32345; if that port is taken,
  // 32346 is tried next.
  remote_debug_port_ = FindFreeLocalPort(std::rand() % 10000 + 30000);
  if (remote_debug_port_.isEmpty()) {
    VT_LOG(Warning) << "no free remote debugging port up to 65535, running without remote debugging";
  }
  return remote_debug_port_;
}

QString VelTorBootConfig::FindFreeLocalPort(int first_port) {
  // Port 0 is skipped because binding to it lets the system pick a port, and the search would then
  // return "0". A first_port above 65535 gives an empty result at once.
  for (int candidate = std::max(first_port, 1); candidate <= 65535; ++candidate) {
    if (CanListenLocally(candidate)) return QString::number(candidate);
  }
  return QString();
}

QString VelTorBootConfig::GetRemoteDebug() const {
  const QString configured = JsonUtil::GetQString(settings_, "remote_debug");
  if (!configured.isEmpty()) return configured;
  return qEnvironmentVariable("VELTOR_DEBUG");
}

QString VelTorBootConfig::GetAppValue(const QString& key) const { return app_.value(key); }

// Reads the fields as they are now, so it has to run again after the app id or a secret changes,
// as PendingLaunch does.
void VelTorBootConfig::RegisterMaskWords() const {
  const bool placeholder = app_id_.startsWith(QLatin1String("pending_")) || app_id_.startsWith(QLatin1String("helper_process"));
  if (!placeholder) Logging::AddMaskWord(app_id_.toStdString());
  Logging::AddMaskWord(sdk_key_.toStdString());
  Logging::AddMaskWord(secret_.toStdString());
}

QString VelTorBootConfig::GetSetting(const char* key) const {
  return QString::fromStdString(wrapper::EffectiveSetting(param_table_, settings_, key));
}

int VelTorBootConfig::GetSettingInt(const char* key) const {
  return static_cast<int>(wrapper::SettingNumber(param_table_, settings_, key));
}

bool VelTorBootConfig::GetSettingFlag(const char* key) const {
  return wrapper::SettingSwitch(param_table_, settings_, key);
}

bool VelTorBootConfig::IsSettingGivenAsText(const char* key) const {
  if (!settings_.is_object()) return false;
  const auto found = settings_.find(key);
  // A number does not count as given: {"k":5} yields false, {"k":"5"} yields true.
  return found != settings_.end() && found->is_string();
}

// The same body serves the record and its groups: Owner() is the record itself in one and the
// record referred to in the other.
#define VELTOR_DEFINE_TEXT_SETTING(Class, name, key) \
  QString Class::name() const { return Owner().GetSetting(key); }
#define VELTOR_DEFINE_INT_SETTING(Class, name, key) \
  int Class::name() const { return Owner().GetSettingInt(key); }
#define VELTOR_DEFINE_FLAG_SETTING(Class, name, key) \
  bool Class::name() const { return Owner().GetSettingFlag(key); }
// LIST calls its three arguments with a name and a key only, so the class has to be part of the
// macro's name. That is why each class needs its own three adapters below; a new group needs three
// more.
#define VELTOR_DEFINE_SETTINGS(Class, LIST)                               \
  LIST(VELTOR_DEFINE_##Class##_TEXT, VELTOR_DEFINE_##Class##_INT, VELTOR_DEFINE_##Class##_FLAG)

#define VELTOR_DEFINE_VelTorBootConfig_TEXT(n, k) VELTOR_DEFINE_TEXT_SETTING(VelTorBootConfig, n, k)
#define VELTOR_DEFINE_VelTorBootConfig_INT(n, k) VELTOR_DEFINE_INT_SETTING(VelTorBootConfig, n, k)
#define VELTOR_DEFINE_VelTorBootConfig_FLAG(n, k) VELTOR_DEFINE_FLAG_SETTING(VelTorBootConfig, n, k)
#define VELTOR_DEFINE_TitleBarSettings_TEXT(n, k) VELTOR_DEFINE_TEXT_SETTING(TitleBarSettings, n, k)
#define VELTOR_DEFINE_TitleBarSettings_INT(n, k) VELTOR_DEFINE_INT_SETTING(TitleBarSettings, n, k)
#define VELTOR_DEFINE_TitleBarSettings_FLAG(n, k) VELTOR_DEFINE_FLAG_SETTING(TitleBarSettings, n, k)
#define VELTOR_DEFINE_MoreMenuSettings_TEXT(n, k) VELTOR_DEFINE_TEXT_SETTING(MoreMenuSettings, n, k)
#define VELTOR_DEFINE_MoreMenuSettings_INT(n, k) VELTOR_DEFINE_INT_SETTING(MoreMenuSettings, n, k)
#define VELTOR_DEFINE_MoreMenuSettings_FLAG(n, k) VELTOR_DEFINE_FLAG_SETTING(MoreMenuSettings, n, k)
#define VELTOR_DEFINE_CapsuleSettings_TEXT(n, k) VELTOR_DEFINE_TEXT_SETTING(CapsuleSettings, n, k)
#define VELTOR_DEFINE_CapsuleSettings_INT(n, k) VELTOR_DEFINE_INT_SETTING(CapsuleSettings, n, k)
#define VELTOR_DEFINE_CapsuleSettings_FLAG(n, k) VELTOR_DEFINE_FLAG_SETTING(CapsuleSettings, n, k)

// A text entry (foo, "foo_key") in the list becomes QString VelTorBootConfig::foo() const,
// returning Owner().GetSetting("foo_key"). The header declares from the same lists, so a setting
// added to a list is declared and defined together.
VELTOR_DEFINE_SETTINGS(VelTorBootConfig, VELTOR_RECORD_SETTINGS)
VELTOR_DEFINE_SETTINGS(TitleBarSettings, VELTOR_TITLE_BAR_SETTINGS)
VELTOR_DEFINE_SETTINGS(MoreMenuSettings, VELTOR_MORE_MENU_SETTINGS)
VELTOR_DEFINE_SETTINGS(CapsuleSettings, VELTOR_CAPSULE_SETTINGS)

}  // namespace com::quandrel::veltor::service
