/*
 * Checks how paths for code, framework and user data are derived from the service configuration,
 * and that input leading out of its folder gives an empty path. Each test installs a configuration
 * in the service singleton with a temporary folder as data root, then compares results with paths
 * built by hand from the hash of the domain. Further tests map script URLs to local files and
 * back, and one looks up device values.
 */
#include "app/path_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/device_info.h"
#include "app/veltor_service.h"

namespace {

using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::service::VelTorService;
using com::quandrel::veltor::util::PathUtil;
using Json = nlohmann::json;

QString Md5(const QString& text) {
  return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

class PathUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { Configure(Json::object()); }

  // Installs a configuration booted from the given start keys, with the temp folder as root.
  void Configure(Json start, Json settings = Json::object()) {
    // Keys given by the caller win over these defaults, even an empty app_id; just the data root
    // is forced, so that nothing is written outside the temporary folder.
    start["process.veltor.path"] = tmp_.path().toStdString();
    if (!start.contains("domain")) start["domain"] = "https://srv.test/";
    if (!start.contains("identify")) start["identify"] = "ident";
    if (!start.contains("app_id")) start["app_id"] = "app1";
    VelTorBootConfig config;
    from_json(start, config);
    config.settings_ = settings;
    // Replaces the whole configuration, so a second Configure in one test does not inherit keys
    // from the first.
    VelTorService::GetInstance().GetConfig() = config;
    // The hash is taken without the trailing slash that the configured domain has, so the service
    // has to strip it before hashing.
    d_ = tmp_.path() + "/" + Md5("https://srv.test");
  }
  QString UserData(const char* user = "default") const { return d_ + "/userdata/" + user + "/ident"; }

  QTemporaryDir tmp_;
  QString d_;
};

TEST_F(PathUtilTest, LayoutUnderTheDataRoot) {
  EXPECT_EQ(PathUtil::DataRoot(), tmp_.path());
  EXPECT_EQ(PathUtil::AppletDirId("1.0.0", "abc"), "1.0.0_abc");
  EXPECT_EQ(PathUtil::CodeDir("1.0.0_abc"), d_ + "/code/ident/1.0.0_abc");
  EXPECT_EQ(PathUtil::AppletCodeDirById("x"), d_ + "/code/ident/x");
  // The last argument picks the suffix: 2 gives .vkpkgz and 1 gives .vkpkg.
  EXPECT_EQ(PathUtil::FrameworkPackagePath(Md5("https://srv.test"), "1.0.5", 2), d_ + "/framework1.0.5.vkpkgz");
  EXPECT_EQ(PathUtil::FrameworkPackagePath(Md5("https://srv.test"), "1.0.5", 1), d_ + "/framework1.0.5.vkpkg");
  EXPECT_EQ(PathUtil::FrameworkDir("D"), tmp_.path() + "/D/framework");
  EXPECT_EQ(PathUtil::CodeFrameworkDir("D"), tmp_.path() + "/D/code/framework");
  EXPECT_EQ(PathUtil::DataPath("veltor.db"), tmp_.path() + "/veltor.db");
}

TEST_F(PathUtilTest, AppletAndPackageCodeFolders) {
  com::quandrel::veltor::domain::Applet applet;
  applet.version = "1.2.0";
  applet.fileMd5 = "abc";
  EXPECT_EQ(PathUtil::AppletCodeDir(applet), d_ + "/code/ident/1.2.0_abc");
  VelTorService::GetInstance().SetAppletInfo(applet);
  EXPECT_EQ(PathUtil::CurrentAppletCodeDir(), d_ + "/code/ident/1.2.0_abc");
  EXPECT_EQ(PathUtil::PackageCodeDir("__APP__"), PathUtil::CurrentAppletCodeDir());
  EXPECT_EQ(PathUtil::PackageCodeDir("sub1"), d_ + "/code/ident/sub1");
  EXPECT_TRUE(PathUtil::PackageCodeDir("../sub1").isEmpty());
  // The version becomes part of a folder name, here "../../x_abc", which is more than one
  // component and so gives no path.
  applet.version = "../../x";
  EXPECT_TRUE(PathUtil::AppletCodeDir(applet).isEmpty());
}

TEST_F(PathUtilTest, UserDataFolderIsCreatedPrivateAndNamedAfterTheUser) {
  // This call just computes the path, as the next check shows; UserDataDir then creates the folder
  // with its parents.
  EXPECT_EQ(PathUtil::UserDataDirEx("", true), UserData());
  EXPECT_FALSE(QFileInfo::exists(UserData()));
  EXPECT_EQ(PathUtil::UserDataDir("usr"), UserData() + "/usr");
  ASSERT_TRUE(QFileInfo(UserData() + "/usr").isDir());
  EXPECT_EQ(QFileInfo(UserData()).permissions() & 0x0077, 0);  // no group or other bits

  Configure(Json{{"current_user_id", "u42"}});
  EXPECT_EQ(PathUtil::UserDataDirEx("", true), UserData("u42"));
  // Three steps up from userdata/u42/ident would end in the domain's folder, outside the user's
  // data.
  EXPECT_TRUE(PathUtil::UserDataDir("../../../escape").isEmpty());
}

TEST_F(PathUtilTest, QrLaunchAddsTheQrTypeLevel) {
  Configure(Json::object(), Json{{"qr_code", "c0de"}, {"qr_type", "2"}});
  // A QR launch puts its type between the identifier and the version folder. The lookup by id does
  // not get that level.
  EXPECT_EQ(PathUtil::CodeDir("1.0_m"), d_ + "/code/ident/2/1.0_m");
  EXPECT_EQ(PathUtil::AppletCodeDirById("x"), d_ + "/code/ident/x");
  EXPECT_EQ(PathUtil::MakeAppletCodeDir(), d_ + "/code/ident/2");
  EXPECT_TRUE(QFileInfo(d_ + "/code/ident/2").isDir());
}

TEST_F(PathUtilTest, MakeAppletCodeDirCreatesNothingWhenPendingOrWithoutAppId) {
  // A pending or empty app id still goes through the path computation but must leave the disk
  // untouched. The last configuration shows that the same call does create the folder for an
  // ordinary id.
  Configure(Json{{"app_id", "pending_1"}});
  EXPECT_EQ(PathUtil::MakeAppletCodeDir(), d_ + "/code/ident");
  EXPECT_FALSE(QFileInfo::exists(d_ + "/code/ident"));
  Configure(Json{{"app_id", ""}});
  PathUtil::MakeAppletCodeDir();
  EXPECT_FALSE(QFileInfo::exists(d_ + "/code/ident"));
  Configure(Json::object());
  PathUtil::MakeAppletCodeDir();
  EXPECT_TRUE(QFileInfo(d_ + "/code/ident").isDir());
}

TEST_F(PathUtilTest, NamesThatAreNotOneSafeComponentGiveNoPath) {
  // Each configuration spoils one component in turn: the identifier, the user id, then the QR
  // type. The last one is sound, so there the bad part comes from the arguments.
  Configure(Json{{"identify", "../../etc"}});
  EXPECT_TRUE(PathUtil::UserDataDirEx("", true).isEmpty());
  EXPECT_TRUE(PathUtil::CodeDir("v_m").isEmpty());
  EXPECT_TRUE(PathUtil::ConvertPath("velfile://usr/a").isEmpty());
  // With no valid user data folder to compare against, the path comes back unchanged.
  EXPECT_EQ(PathUtil::LocalToVirtual("/x/y"), "/x/y");
  Configure(Json{{"current_user_id", "a/b"}});
  EXPECT_TRUE(PathUtil::UserDataDir("").isEmpty());
  Configure(Json::object(), Json{{"qr_code", "c"}, {"qr_type", ".."}});
  EXPECT_TRUE(PathUtil::CodeDir("v_m").isEmpty());
  Configure(Json::object());
  EXPECT_TRUE(PathUtil::CodeDir("..").isEmpty());
  EXPECT_TRUE(PathUtil::FrameworkPackagePath("D", "/../../x", 1).isEmpty());
}

struct ConvertCase {
  const char* script_path;
  const char* local;  // relative to the user data folder; "=" unchanged; nullptr: maps to nothing
};

TEST_F(PathUtilTest, ConvertPathMapsTheScriptFormsIntoTheUserDataFolder) {
  const QString p = UserData();
  QDir().mkpath(p + "/usr");
  QDir().mkpath(tmp_.path() + "/outside");
  // A link inside the folder that leads out of it: usr/out/secret looks contained as text, so the
  // check has to resolve links to refuse it.
  ASSERT_EQ(symlink(QFile::encodeName(tmp_.path() + "/outside").constData(), QFile::encodeName(p + "/usr/out").constData()), 0);
  const ConvertCase cases[] = {
      {"velfile://usr/a.txt", "usr/a.txt"},
      {"velfile://tmp/", "tmp/"},
      {"velfile://", ""},
      {"https://tmp/a.jpg", "tmp/a.jpg"},
      {"http://tmp/a.jpg", "tmp/a.jpg"},
      {"vcfile://store/b", "store/b"},
      {"VELFILE://usr/a", "="},
      {"ftp://usr/a", "="},
      {"/etc/passwd", "="},
      {"velfile://usr/../../../../config/ident", nullptr},
      {"velfile://../x", nullptr},
      {"velfile://usr/%2e%2e/%2e%2e/%2e%2e/x", nullptr},
      {"velfile://usr/out/secret", nullptr},
      {"https://tmp/../../x", nullptr},
      {"velfile://usr/a%00", nullptr},
  };
  // In "usr/../../../../config/ident" the first ".." cancels usr and the other three climb past
  // ident, default and userdata, ending in the domain's folder. Percent-encoded dots must be
  // refused like plain ones, and so must an encoded NUL. The scheme is matched by case, so
  // "VELFILE" passes through unchanged.
  for (const ConvertCase& c : cases) {
    const QString got = PathUtil::ConvertPath(c.script_path);
    if (c.local == nullptr) {
      EXPECT_TRUE(got.isEmpty()) << c.script_path << " -> " << got.toStdString();
    } else if (std::string(c.local) == "=") {
      EXPECT_EQ(got, c.script_path);
    } else {
      EXPECT_EQ(got, p + "/" + c.local) << c.script_path;
    }
  }
  // Every occurrence is replaced; the result still has to stay inside.
  EXPECT_EQ(PathUtil::ConvertPath("velfile://usr/velfile://x"), QDir::cleanPath(p + "/usr/" + p + "/x"));
  // The NUL is appended as a QChar because a C string literal would end at it.
  EXPECT_TRUE(PathUtil::ConvertPath(QString("velfile://usr/a") + QChar(u'\0')).isEmpty());
}

TEST_F(PathUtilTest, LocalToVirtualInvertsConvertPath) {
  for (const char* path : {"velfile://tmp/a.jpg", "velfile://usr/d/e.txt", "velfile://store/"}) {
    EXPECT_EQ(PathUtil::LocalToVirtual(PathUtil::ConvertPath(path)), path);
  }
  EXPECT_EQ(PathUtil::LocalToVirtual("/elsewhere/a"), "/elsewhere/a");
}

}  // namespace

namespace {

TEST(DeviceInfo, NothingStoresDeviceValuesSoLookUpsAreEmpty) {
  using com::quandrel::veltor::util::DeviceInfo;
  // Asked twice, so that a first look-up that stored a value for the key would show up in the
  // second.
  EXPECT_EQ(DeviceInfo::GetValue("uuid"), "");
  EXPECT_EQ(DeviceInfo::GetValue("uuid"), "");
  EXPECT_EQ(DeviceInfo::GetValue("local_ip"), "");
}

}  // namespace
