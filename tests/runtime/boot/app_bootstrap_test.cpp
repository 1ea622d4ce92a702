// The boot object's own decisions: which start texts count as start parameters, and
// which app ids take the single-instance lock.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

#include "app/instance_guard.h"
#include "app/sealed_text.h"
#include "app/veltor_boot_config.h"
#include "bundle/app_bootstrap.h"

namespace {

using com::quandrel::veltor::service::AppBootstrap;
using com::quandrel::veltor::service::InstanceGuard;
using com::quandrel::veltor::service::VelTorBootConfig;
using Json = nlohmann::json;

// Points at the folder object that main keeps on its stack, so it is valid only while
// RUN_ALL_TESTS runs and no test may delete it.
QTemporaryDir* g_home = nullptr;

std::string Sealed(const char* plain) {
  return com::quandrel::veltor::util::SealedText::SealContent(QByteArray(plain)).toStdString();
}

struct DecodeCase {
  const char* name;
  std::string text;
  Json expected;
};

// A null expected value means the text was refused. Empty, unsealed, wrongly marked and sealed but
// malformed texts all end in that same null.
class DecodeBootParamsTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBootParamsTest, OpensOnlySealedJson) {
  EXPECT_EQ(VelTorBootConfig::DecodeStartText(GetParam().text), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    StartTexts, DecodeBootParamsTest,
    ::testing::Values(DecodeCase{"empty", "", nullptr},
                      DecodeCase{"object", Sealed(R"({"app_id":"a1","sdk_version":"1.7.3"})"),
                                 Json{{"app_id", "a1"}, {"sdk_version", "1.7.3"}}},
                      DecodeCase{"marked", "__&SM&__" + Sealed(R"({"k":1})"), Json{{"k", 1}}},
                      DecodeCase{"scalar", Sealed("17"), Json(17)},
                      DecodeCase{"not json", Sealed("app_id=a1"), nullptr},
                      DecodeCase{"trailing text", Sealed(R"({"k":1} x)"), nullptr},
                      DecodeCase{"comment", Sealed("{/* c */}"), nullptr},
                      DecodeCase{"not sealed", R"({"app_id":"a1"})", nullptr},
                      DecodeCase{"other marker", "__&AE&__" + Sealed(R"({"k":1})"), nullptr}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      std::string name = info.param.name;
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "not json"
      // has to become "not_json".
      for (char& c : name) c = (c == ' ') ? '_' : c;
      return name;
    });

// Rebuilds the guard file's path from outside the class: data root, "VelTor", the hash of the
// domain, then the hash of the app id. The exact bytes are hashed, so ids that differ only in case
// name different files.
QString GuardPath(const char* app_id, const char* domain) {
  const auto md5 = [](const char* text) {
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Md5).toHex());
  };
  return g_home->path() + QStringLiteral("/VelTor/") + md5(domain) + QLatin1Char('/') + md5(app_id);
}

TEST(TryLockTest, PreStartedIdsTakeNoLockButOtherCaseDoes) {
  InstanceGuard& guard = InstanceGuard::Instance();
  EXPECT_TRUE(guard.TryLock(QStringLiteral("pending_3f2a"), QStringLiteral("https://a.example")));
  // The outer path() drops the file name, so this checks that not even the domain's folder was
  // made. It must come before the second TryLock, which uses the same domain and creates that
  // folder.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(GuardPath("pending_3f2a", "https://a.example")).path()));

  // The capital P is enough to make this an ordinary id, so the lock is really taken and its file
  // appears.
  EXPECT_TRUE(guard.TryLock(QStringLiteral("Pending_3f2a"), QStringLiteral("https://a.example")));
  EXPECT_TRUE(QFileInfo::exists(GuardPath("Pending_3f2a", "https://a.example")));

  // The close gives the lock up at once; a second release does nothing.
  guard.Release();
  EXPECT_FALSE(QFileInfo::exists(GuardPath("Pending_3f2a", "https://a.example")));
  guard.Release();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Declared in main so that the folder outlives every test and is removed when main returns.
  QTemporaryDir home;
  g_home = &home;
  // The data root follows XDG_DATA_HOME; it must point here before the runtime context exists.
  setenv("XDG_DATA_HOME", QFile::encodeName(home.path()).constData(), 1);
  return RUN_ALL_TESTS();
}
