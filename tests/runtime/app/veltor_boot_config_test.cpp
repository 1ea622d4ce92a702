/*
 * Boots configurations from JSON start texts and planted parameter files, then checks the identity
 * fields, the settings and the log. from_json takes the identity from the start text and uses it
 * to find a file below "config": a sealed one named by the identify, else a plain one named by the
 * app id. That file is merged into settings_, which the accessors read, with the parameter table
 * supplying defaults. Files are read during that call, so a test plants them first. PendingLaunch
 * later gives a pre-started configuration its real applet and reads that applet's file.
 */
#include "app/veltor_boot_config.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>

#include "app/sealed_text.h"
#include "domain/json_util.h"
#include "log_capture.h"
#include "temp_data_root.h"

namespace {

using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::util::SealedText;
using Json = nlohmann::json;

// Gives each test its own data root, so parameter files planted by one test are not seen by the
// next.
class BootConfigTest : public ::testing::Test {
 protected:
  QString ConfigDir() const { return data_.root() + "/config"; }
  // Creates "config" on demand: a test that plants nothing also covers the case of a missing
  // folder.
  void WriteFile(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(ConfigDir());
    QFile file(ConfigDir() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Seals the JSON text as the library does for its own files, so the configuration can open it
  // again.
  void WriteSealed(const QString& name, const Json& value) {
    WriteFile(name, SealedText::SealContent(QByteArray::fromStdString(value.dump())));
  }
  // Reads the parameter files as well as the start text, so whatever the test wants merged must be
  // written before this call.
  VelTorBootConfig Booted(const Json& start) {
    VelTorBootConfig config;
    from_json(start, config);
    return config;
  }

  // Must exist before a configuration is made, because the constructor already takes the data root
  // from XDG_DATA_HOME.
  TempDataRoot data_;
};

TEST_F(BootConfigTest, DefaultsBeforeBoot) {
  // No start text is applied here, so these values come from construction alone.
  VelTorBootConfig config;
  EXPECT_EQ(config.data_root_, data_.root());
  EXPECT_EQ(config.api_path_, "/api/v1/zeb");
  EXPECT_TRUE(config.settings_.is_object());
  EXPECT_FALSE(config.pending_);
}

TEST_F(BootConfigTest, IdentityKeysFromTheStartText) {
  VelTorBootConfig config = Booted(Json::parse(R"({
    "app_id": "abcdefghijklmnop", "domain": "https://srv.test//", "current_user_id": "u1", "finger": "fp",
    "sock": "/tmp/s.sock", "hwnd": "0x1f", "appstore": "store", "app": {"name": "Host", "version": "2.0", "n": 1},
    "ignored": "x", "secret": 5})"));
  EXPECT_EQ(config.app_id_, "abcdefghijklmnop");
  EXPECT_EQ(config.identify_, "f39dac6cbaba535e2c207cd0cd8f1549");
  // Of the slashes at the end one is kept, and the MD5 below is taken from this shortened text,
  // not from the one given.
  EXPECT_EQ(config.domain_, "https://srv.test/");
  EXPECT_EQ(config.domain_md5_, QCryptographicHash::hash("https://srv.test/", QCryptographicHash::Md5).toHex());
  EXPECT_EQ(config.current_user_id_, "u1");
  EXPECT_EQ(config.finger_, "fp");
  EXPECT_EQ(config.sock_, "/tmp/s.sock");
  EXPECT_EQ(config.hwnd_, "0x1f");
  EXPECT_EQ(config.appstore_, "store");
  EXPECT_EQ(config.GetAppValue("name"), "Host");
  EXPECT_EQ(config.GetAppValue("missing"), "");
  // The start text gives the number 5, and a secret counts only as text.
  EXPECT_TRUE(config.secret_.isEmpty());
  EXPECT_FALSE(config.pending_);
  // Pins the size of the parameter table: adding or removing a parameter means changing this
  // number too.
  EXPECT_EQ(config.param_table_.size(), 106u);
}

TEST_F(BootConfigTest, DerivedValuesForOtherStartTexts) {
  // A start text that is not an object names no app, so no identify is derived, and it must not
  // throw.
  EXPECT_TRUE(Booted(Json::array()).identify_.isEmpty());
  EXPECT_EQ(Booted(Json::array()).domain_md5_, QCryptographicHash::hash("", QCryptographicHash::Md5).toHex());
  // An identify in the start text is taken as it is instead of being derived from the app id.
  EXPECT_EQ(Booted(Json{{"app_id", "a"}, {"identify", "given"}}).identify_, "given");
  // The prefix "pending_" marks a pre-started runtime; the comparison is case-sensitive, as the
  // next line shows.
  EXPECT_TRUE(Booted(Json{{"app_id", "pending_x"}}).pending_);
  EXPECT_FALSE(Booted(Json{{"app_id", "Pending_x"}}).pending_);
  EXPECT_EQ(Booted(Json{{"process.veltor.path", "/custom/root"}}).data_root_, "/custom/root");
  // An empty path does not count as given, so the default data root stays.
  EXPECT_EQ(Booted(Json{{"process.veltor.path", ""}}).data_root_, data_.root());
}

TEST_F(BootConfigTest, SealedFileIsMergedAndItsSecretsBecomeIdentityFields) {
  WriteSealed(VelTorBootConfig::IdentifyOf("app1"),
              Json{{"title_bar.height", "40"}, {"secret", "s3cr3t"}, {"sdk_key", "not-sealed-key"}, {"net_proxy", "x"}});
  VelTorBootConfig config = Booted(Json{{"app_id", "app1"}});
  EXPECT_EQ(config.secret_, "s3cr3t");
  EXPECT_EQ(config.sdk_key_, "not-sealed-key");
  // The list holds one empty part; it is not an empty list.
  EXPECT_EQ(config.sdk_key_parts_, QStringList{""});  // a text the general key cannot open
  // The secrets move out of the settings: a lookup or a dump of settings_ no longer finds them,
  // while the other keys of the file stay.
  EXPECT_FALSE(config.settings_.contains("secret"));
  EXPECT_FALSE(config.settings_.contains("sdk_key"));
  EXPECT_EQ(config.title_bar_.GetTitleBarHeight(), 40);
  EXPECT_EQ(config.GetNetProxy(), "x");
}

TEST_F(BootConfigTest, SecretsOfTheStartTextWin) {
  WriteSealed(VelTorBootConfig::IdentifyOf("app1"), Json{{"secret", "from-file"}});
  // Both sources name the secret; the file fills it only when the start text has left it open.
  EXPECT_EQ(Booted(Json{{"app_id", "app1"}, {"secret", "from-text"}}).secret_, "from-text");
}

TEST_F(BootConfigTest, PlainFileOnlyWhenTheSealedFileIsAbsent) {
  WriteFile("app1", R"({"language": "en_US"})");
  EXPECT_EQ(Booted(Json{{"app_id", "app1"}}).GetLanguage(), "en_US");

  // An empty sealed file still counts as present. The plain file with en_US lies beside it but is
  // not tried, so the language is the table's default.
  WriteFile(VelTorBootConfig::IdentifyOf("app1"), "");
  LogCapture capture;
  VelTorBootConfig config = Booted(Json{{"app_id", "app1"}});
  EXPECT_EQ(config.GetLanguage(), "zh_CN");
  EXPECT_TRUE(capture.Contains("warning|start_params read empty"));
}

TEST_F(BootConfigTest, UnreadableFilesLeaveTheSettingsAlone) {
  WriteFile(VelTorBootConfig::IdentifyOf("app1"), "not sealed text");
  LogCapture capture;
  // Text that cannot be unsealed merges nothing, and the settings stay an empty object.
  EXPECT_EQ(Booted(Json{{"app_id", "app1"}}).settings_, Json::object());
  EXPECT_TRUE(capture.Contains("warning|start_params parse fail"));
  // No sealed file exists for app2, so this reaches the plain file, whose broken JSON is dropped
  // in the same way.
  WriteFile("app2", "{broken");
  EXPECT_EQ(Booted(Json{{"app_id", "app2"}}).settings_, Json::object());
}

// A start-parameter file that is there but spoiled after the library wrote it (or that
// cannot be read) merges nothing and is the start's fault; a missing file is none.
TEST_F(BootConfigTest, ASpoiledFileIsAFaultOfTheStart) {
  // Sealed once and shared by the cases; those that spoil it work on a copy or on a part of it.
  const QByteArray good = SealedText::SealContent(R"({"language": "en_US", "secret": "s"})");
  const QString name = VelTorBootConfig::IdentifyOf("app1");
  const struct {
    const char* name;
    std::function<void()> plant;
    bool fault;
  } cases[] = {
      {"whole", [&] { WriteFile(name, good); }, false},
      {"missing", [] {}, false},
      {"byte_changed",
       [&] {
         QByteArray bytes = good;
         // Picks a replacement that differs from the byte in place: an 'A' becomes 'B', anything
         // else becomes 'A'. Writing a fixed letter could leave the text unchanged.
         bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'A' ? 'B' : 'A';
         WriteFile(name, bytes);
       },
       true},
      {"cut_short", [&] { WriteFile(name, good.left(good.size() / 2)); }, true},
      {"emptied", [&] { WriteFile(name, QByteArray()); }, true},
      {"a_folder_in_its_place", [&] { ASSERT_TRUE(QDir().mkpath(ConfigDir() + "/" + name + "/inside")); }, true},
      {"plain_file_not_json", [&] { WriteFile("app1", "{broken"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases use the same names, so a file left by the one before would decide the next;
    // "missing" depends on this most.
    QDir(ConfigDir()).removeRecursively();
    c.plant();
    const VelTorBootConfig config = Booted(Json{{"app_id", "app1"}});
    // An empty fault text means that the start has nothing to report.
    EXPECT_EQ(!config.start_params_fault_.isEmpty(), c.fault) << config.start_params_fault_.toStdString();
    if (c.fault) {
      // Checked for faults alone, because the whole file does merge its language.
      EXPECT_EQ(config.settings_, Json::object());
    }
  }
}

TEST_F(BootConfigTest, FileNamesMustBeOneSafeComponent) {
  // A start text may name the identify; a path outside "config" must not be read.
  QDir().mkpath(data_.root());
  QFile outside(data_.root() + "/outside");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  // A properly sealed file, so if the name were followed out of "config" the language would be
  // "xx". The default proves that the file was not read, not that it failed to open.
  outside.write(SealedText::SealContent(R"({"language": "xx"})"));
  outside.close();
  EXPECT_EQ(Booted(Json{{"app_id", "a"}, {"identify", "../outside"}}).GetLanguage(), "zh_CN");
  WriteFile("plain", R"({"language": "yy"})");
  // "../config/plain" leads back to a readable file inside "config", yet the name is refused for
  // its form. The identify "none" has no sealed file, which is what brings the app id into play.
  EXPECT_EQ(Booted(Json{{"app_id", "../config/plain"}, {"identify", "none"}}).GetLanguage(), "zh_CN");
}

// The file is applied as a JSON merge patch: a null deletes its key, other values replace, and a
// patch that is not an object replaces the whole document.
TEST_F(BootConfigTest, MergePatchSemantics) {
  VelTorBootConfig config = Booted(Json::object());
  config.settings_ = Json{{"net_proxy", "Http"}, {"title_bar.height", "20"}};
  WriteFile("a1", R"({"title_bar.height": "40", "net_proxy": null})");
  config.app_id_ = "a1";
  // The sealed path leads nowhere, so the plain file named by app_id_ is read.
  config.LoadStartParams(ConfigDir() + "/missing");
  EXPECT_EQ(config.settings_, Json::parse(R"({"title_bar.height": "40"})"));
  // The null removed "Http", so the table's default shows again.
  EXPECT_EQ(config.GetNetProxy(), "NoProxy");

  WriteFile("a2", R"([1, 2])");
  config.app_id_ = "a2";
  config.LoadStartParams(ConfigDir() + "/missing");
  EXPECT_EQ(config.settings_, Json::parse("[1, 2]"));
  // With an array as settings no key can be found, and lookups must give the defaults instead of
  // failing.
  EXPECT_EQ(config.title_bar_.GetTitleBarHeight(), 0);
}

struct LookupCase {
  const char* settings;  // JSON text of settings_
  const char* key;
  const char* text;      // effective text
  // What the text gives when read as a whole number from its start; 0 when it does not begin with
  // one.
  int number;
  // Not derived from the number: encrypt_user_id yields 1 but no flag, while an empty net_proxy
  // yields 0 and a flag.
  bool flag;
};

class BootConfigLookup : public ::testing::TestWithParam<LookupCase> {};

// Puts the settings in directly, so the lookup is tested apart from reading files.
TEST_P(BootConfigLookup, StringValueElseTableDefault) {
  const LookupCase& c = GetParam();
  VelTorBootConfig config;
  from_json(Json::object(), config);
  config.settings_ = Json::parse(c.settings);
  EXPECT_EQ(config.GetSetting(c.key), QString::fromUtf8(c.text)) << c.key << " " << c.settings;
  EXPECT_EQ(config.GetSettingInt(c.key), c.number) << c.key << " " << c.settings;
  EXPECT_EQ(config.GetSettingFlag(c.key), c.flag) << c.key << " " << c.settings;
}

// Values that are not JSON text are passed over for the table's default: the number 40 gives "0".
// Reading a number skips leading blanks, takes a sign and stops at the first other character, so "
// -12px" gives -12 and "4285f4" gives 4285. Flags compare the exact text: "normal" switches a
// title-bar button on, "Normal" does not.
INSTANTIATE_TEST_SUITE_P(
    Keys, BootConfigLookup,
    ::testing::Values(LookupCase{"{}", "net_proxy", "NoProxy", 0, false},
                      LookupCase{R"({"net_proxy": "Http"})", "net_proxy", "Http", 0, false},
                      LookupCase{R"({"net_proxy": ""})", "net_proxy", "", 0, true},
                      LookupCase{R"({"title_bar.height": 40})", "title_bar.height", "0", 0, false},
                      LookupCase{R"({"title_bar.height": " -12px"})", "title_bar.height", " -12px", -12, false},
                      LookupCase{"{}", "window_left", "-65535", -65535, false},
                      LookupCase{"{}", "title_bar_back_button", "hidden", 0, false},
                      LookupCase{R"({"title_bar_back_button": "normal"})", "title_bar_back_button", "normal", 0, true},
                      LookupCase{"{}", "title_bar_close_button", "normal", 0, true},
                      LookupCase{R"({"title_bar_close_button": "Normal"})", "title_bar_close_button", "Normal", 0, false},
                      LookupCase{"{}", "encrypt_user_id", "1", 1, false},
                      LookupCase{R"({"helper_process": "1"})", "helper_process", "1", 1, true},
                      LookupCase{R"({"helper_process": true})", "helper_process", "0", 0, false},
                      LookupCase{"{}", "referrerInfo", "{}", 0, false},
                      LookupCase{"[]", "language", "zh_CN", 0, false},
                      LookupCase{"{}", "capsule.border.light_color", "#d9d9d9", 0, false},
                      LookupCase{"{}", "authorize_agreement_link_color_light", "4285f4", 4285, false}));

// The title-bar switches count only when the start settings carry them as text.
TEST(BootConfigGivenAsText, OnlyAJsonTextCounts) {
  // An empty text counts as given, while a number or null does not. In the last row the name is an
  // element of an array, not a key, so it does not count either.
  const std::pair<const char*, bool> cases[] = {{"{}", false},
                                                {R"({"title_bar_close_button": "hidden"})", true},
                                                {R"({"title_bar_close_button": ""})", true},
                                                {R"({"title_bar_close_button": 1})", false},
                                                {R"({"title_bar_close_button": null})", false},
                                                {R"(["title_bar_close_button"])", false}};
  for (const auto& [settings, given] : cases) {
    VelTorBootConfig config;
    from_json(Json::object(), config);
    config.settings_ = Json::parse(settings);
    EXPECT_EQ(config.IsSettingGivenAsText("title_bar_close_button"), given) << settings;
  }
}

TEST_F(BootConfigTest, NamedAccessorsOnTheRecordAndItsGroups) {
  VelTorBootConfig config = Booted(Json::object());
  config.settings_ = Json{{"window_width", "800"}, {"capsule.width", "88"}, {"more_menu.btn.handler", "1"},
                          {"orientation", "portrait"}, {"helper_process", "1"}};
  EXPECT_EQ(config.GetWindowWidth(), 800);
  // Not set above, so this is the default from the table, as is the loading switch below.
  EXPECT_EQ(config.GetWindowHeight(), -1);
  EXPECT_EQ(config.GetOrientation(), "portrait");
  EXPECT_TRUE(config.IsHelperProcess());
  EXPECT_EQ(config.GetShowLoading(), 1);
  // The groups hold no values of their own here: they read the settings of the record they belong
  // to, which were assigned after booting.
  EXPECT_EQ(config.capsule_.GetCapsuleWidth(), 88);
  EXPECT_TRUE(config.more_menu_.GetMoreMenuBtnHandler());
  EXPECT_TRUE(config.more_menu_.GetMoreMenuForwardVisiable());
  EXPECT_EQ(config.title_bar_.GetTitleBarFontAlign(), "center");
}

TEST_F(BootConfigTest, CopiesKeepTheirGroupsOnThemselves) {
  // Kept on the heap so that it can be destroyed before its copies.
  auto original = std::make_unique<VelTorBootConfig>(Booted(Json::object()));
  original->settings_ = Json{{"title_bar.height", "30"}};
  VelTorBootConfig copy(*original);
  VelTorBootConfig assigned;
  // Copy construction and assignment are separate paths, and each has to tie the groups to the new
  // record.
  assigned = *original;
  // Changed after copying: a group still reading from the original would answer 99 instead of 30.
  original->settings_ = Json{{"title_bar.height", "99"}};
  EXPECT_EQ(copy.title_bar_.GetTitleBarHeight(), 30);
  EXPECT_EQ(assigned.title_bar_.GetTitleBarHeight(), 30);
  original.reset();
  // A group that pointed back to the original would read freed memory here. The width was not set,
  // so the answer is the default 0.
  EXPECT_EQ(copy.capsule_.GetCapsuleWidth(), 0);
}

TEST_F(BootConfigTest, RemoteDebugSwitch) {
  VelTorBootConfig config = Booted(Json::object());
  // Used when the settings do not name the switch; once they do, "TRACE" wins over the variable.
  qputenv("VELTOR_DEBUG", "fromenv");
  EXPECT_EQ(config.GetRemoteDebug(), "fromenv");
  config.settings_ = Json{{"remote_debug", "TRACE"}};
  EXPECT_EQ(config.GetRemoteDebug(), "TRACE");
  config.settings_ = Json{{"remote_debug", ""}};
  // The variable belongs to the whole process, so it must not outlast this test.
  qunsetenv("VELTOR_DEBUG");
  EXPECT_EQ(config.GetRemoteDebug(), "");
}

TEST_F(BootConfigTest, RemoteDebugPortFromTheSettingOrAFreePort) {
  VelTorBootConfig given = Booted(Json::object());
  given.settings_ = Json{{"remote_debug_port", "9222"}};
  EXPECT_EQ(given.GetRemoteDebugPort(), "9222");

  VelTorBootConfig probed = Booted(Json::object());
  const QString port = probed.GetRemoteDebugPort();
  // Without a setting a free port is searched for, so the test can check its range but not its
  // value.
  EXPECT_GE(port.toInt(), 30000);
  EXPECT_LE(port.toInt(), 65535);
  // The port found is remembered: a second search could end at another port and leave two callers
  // disagreeing.
  EXPECT_EQ(probed.GetRemoteDebugPort(), port);
}

TEST(BootConfigPort, SearchStopsAtTheLastPort) {
  // Holding the last port leaves a search that starts there with nowhere to go. It has to end with
  // an empty text and without a log line, not run past 65535.
  QTcpServer last;
  if (!last.listen(QHostAddress::LocalHost, 65535)) GTEST_SKIP() << "port 65535 is busy";
  LogCapture capture;
  EXPECT_EQ(VelTorBootConfig::FindFreeLocalPort(65535), "");
  EXPECT_EQ(capture.lines().size(), 0u);
  last.close();
  // The same call succeeds once the port is free, so the empty answer above came from the port
  // being taken.
  EXPECT_EQ(VelTorBootConfig::FindFreeLocalPort(65535), "65535");
}

TEST_F(BootConfigTest, PendingLaunchAdoptsTheApplet) {
  VelTorBootConfig config = Booted(Json{{"app_id", "pending_7"}, {"appstore", "s"}, {"domain", "d"}});
  // Written after the boot on purpose: the applet's file has to be read by PendingLaunch.
  WriteSealed(VelTorBootConfig::IdentifyOf("real"), Json{{"language", "en"}, {"sdk_key", "k-file"}});
  ASSERT_TRUE(config.PendingLaunch(Json{{"appid", "real"}, {"hwnd", "0x2"},
                                        {"params", {{"appstore", "other"}, {"secret", "sec"}}}}));
  EXPECT_EQ(config.app_id_, "real");
  EXPECT_EQ(config.identify_, VelTorBootConfig::IdentifyOf("real"));
  EXPECT_EQ(config.hwnd_, "0x2");
  // The value from the start text stays although params offers "other". The secret was not given
  // at the start, so it comes from params, and the sdk_key from the applet's file.
  EXPECT_EQ(config.appstore_, "s");
  // Stays true after the applet is adopted, so it tells how the runtime was started, not whether
  // it still waits.
  EXPECT_TRUE(config.pending_);
  EXPECT_EQ(config.GetLanguage(), "en");
  EXPECT_EQ(config.secret_, "sec");
  EXPECT_EQ(config.sdk_key_, "k-file");

  VelTorBootConfig normal = Booted(Json{{"app_id", "app"}});
  // A runtime started for an app of its own refuses another applet and keeps its app id.
  EXPECT_FALSE(normal.PendingLaunch(Json{{"appid", "real"}}));
  EXPECT_EQ(normal.app_id_, "app");
}

// What a pre-started runtime's start must say is decided by its applet's file alone.
TEST_F(BootConfigTest, APreStartedRuntimeJudgesItsAppletsFileAlone) {
  WriteFile(VelTorBootConfig::IdentifyOf("pending_8"), "spoiled");
  VelTorBootConfig spoiled_own =
      Booted(Json{{"app_id", "pending_8"}, {"identify", VelTorBootConfig::IdentifyOf("pending_8").toStdString()}});
  // The runtime's own file is spoiled, and until an applet arrives that fault is reported.
  EXPECT_FALSE(spoiled_own.start_params_fault_.isEmpty());
  WriteSealed(VelTorBootConfig::IdentifyOf("whole"), Json{{"language", "en"}});
  ASSERT_TRUE(spoiled_own.PendingLaunch(Json{{"appid", "whole"}}));
  // Adopting an applet with a whole file must clear the earlier fault, or a good start would be
  // reported as failed.
  EXPECT_TRUE(spoiled_own.start_params_fault_.isEmpty());

  VelTorBootConfig spoiled_applet = Booted(Json{{"app_id", "pending_9"}});
  // The first 20 bytes of a sealed text cannot be opened, so the fault comes from the applet's
  // file this time.
  WriteFile(VelTorBootConfig::IdentifyOf("spoiled"), SealedText::SealContent(R"({"language": "en"})").left(20));
  ASSERT_TRUE(spoiled_applet.PendingLaunch(Json{{"appid", "spoiled"}}));
  EXPECT_FALSE(spoiled_applet.start_params_fault_.isEmpty());
}

// The values reach the log from different places: the secret from the sealed file, the sdk_key
// from the start text, and the password from JSON held as text inside a setting.
TEST_F(BootConfigTest, LogLinesShowSecretsMasked) {
  WriteSealed(VelTorBootConfig::IdentifyOf("app1"),
              Json{{"secret", "s3cr3t"}, {"net_proxy_settings", R"({"password":"pw1"})"}});
  LogCapture capture;
  // The result is dropped; booting is done for its log lines, which is why the capture starts
  // before it.
  Booted(Json{{"app_id", "app1"}, {"sdk_key", "key123"}});
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    EXPECT_EQ(line.find("key123"), std::string::npos) << line;
    EXPECT_EQ(line.find("pw1"), std::string::npos) << line;
  }
  // With no lines captured the loop above would pass without checking anything.
  EXPECT_FALSE(capture.lines().empty());
}

}  // namespace
