// The one root test for script-side paths, as a table over the roots a caller allows.
#include "app/virtual_path.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/veltor_service.h"

namespace {

using com::quandrel::veltor::service::VelTorBootConfig;
using com::quandrel::veltor::service::VelTorService;
using com::quandrel::veltor::util::VirtualPath;
using Json = nlohmann::json;

// Points the shared service at a fresh temporary data root before each test, because VirtualPath
// takes its folders from the service's config and not from an argument.
class VirtualPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json start{{"process.veltor.path", tmp_.path().toStdString()},
               {"domain", "https://srv.test"},
               {"identify", "ident"},
               {"app_id", "app1"}};
    VelTorBootConfig config;
    from_json(start, config);
    // Replaces the whole config, so no path from an earlier test's deleted folder remains.
    VelTorService::GetInstance().GetConfig() = config;
    // The folder below the data root is the hex MD5 of the domain, so the expected paths are
    // computed here from the same string that went into the config.
    const QString domain = QCryptographicHash::hash("https://srv.test", QCryptographicHash::Md5).toHex();
    r_ = tmp_.path() + "/" + domain + "/userdata/default/ident";
    // usr2 and identX exist on purpose: their paths begin with the same text as usr and ident, so
    // a check that compares prefixes without a closing slash would accept them. The last name
    // climbs out of r_ to create a sibling of ident.
    for (const char* folder : {"usr/sub", "tmp", "store", "usr2", "../identX/usr"}) QDir().mkpath(r_ + "/" + folder);
    // By its text, usr/link/a lies under usr, but it resolves to a folder outside the data root.
    QFile::link(outside_.path(), r_ + "/usr/link");
  }

  QTemporaryDir tmp_;
  QTemporaryDir outside_;
  QString r_;
};

// One call of ToLocal: the script's path, the mask of roots the caller permits, and the outcome.
struct Row {
  const char* text;
  VirtualPath::Roots roots;
  const char* expected;  // relative to the user-data folder; nullptr: refused
};

TEST_F(VirtualPathTest, RootTestTable) {
  constexpr auto kUsr = VirtualPath::kUsr;
  constexpr auto kRead = VirtualPath::kReadable;
  constexpr auto kWriters = VirtualPath::kUsr | VirtualPath::kTmp | VirtualPath::kStore;
  // Dots are allowed while the path stays in the root it names: usr/sub/../a gives /usr/a.
  // usr/../tmp/a is refused even for kWriters, which permits tmp, because it starts in usr and
  // ends elsewhere.
  const Row rows[] = {
      {"velfile://usr/a.txt", kUsr, "/usr/a.txt"},
      {"velfile://usr/a.txt", kRead, "/usr/a.txt"},
      {"velfile://usr/", kUsr, "/usr"},
      {"velfile://usr", kUsr, nullptr},  // the root's prefix has its slash
      {"velfile://usr/sub/../a", kUsr, "/usr/a"},
      {"velfile://usr/../tmp/a", kUsr, nullptr},
      {"velfile://usr/../tmp/a", kWriters, nullptr},  // judged by the root it names
      {"velfile://usr/../tmp/a", kRead, nullptr},
      {"velfile://usr/../usr2/a", kUsr, nullptr},  // a sibling that shares the prefix
      {"velfile://usr/../usr2/a", kRead, nullptr},
      {"velfile://usr/%2e%2e/tmp/a", kUsr, nullptr},
      {"velfile://../x", kRead, nullptr},
      {"velfile://../identX/usr/a", kRead, nullptr},  // a sibling applet
      {"velfile://usr/velfile://../../..", kRead, nullptr},
      {"velfile://usr/link/a", kUsr, nullptr},
      {"velfile://usr/link/a", kRead, nullptr},
      {"/etc/passwd", kRead, nullptr},
      {"file:///etc/passwd", kRead, nullptr},
      {"VELFILE://usr/a", kRead, nullptr},
      {"https://usr/a", kRead, nullptr},
      // The sealed storage beside the roots, however the path is spelt.
      {"velfile://storage.dat", kRead, nullptr},
      {"velfile://usr/../storage.dat", kRead, nullptr},
      {"velfile://usr/%2e%2e/storage.dat", kRead, nullptr},
      {"velfile://tmp/../storage.dat", kRead, nullptr},
      {"velfile://other/x", kRead, nullptr},
      {"velfile://tmp/x", kWriters, "/tmp/x"},
      {"velfile://store/x", VirtualPath::kStore, "/store/x"},
      {"velfile://store/x", kUsr, nullptr},
      {"", kRead, nullptr},
  };
  for (const Row& row : rows) {
    // A refusal is an empty result, so nullptr turns into an empty string and one comparison
    // serves both kinds of row.
    const QString expected = row.expected ? r_ + QString::fromUtf8(row.expected) : QString();
    EXPECT_EQ(VirtualPath::ToLocal(QString::fromUtf8(row.text), row.roots).toStdString(), expected.toStdString())
        << row.text;
  }
  const QString with_nul = QStringLiteral("velfile://usr/a") + QChar(0) + QStringLiteral("/../../x");
  EXPECT_TRUE(VirtualPath::ToLocal(with_nul, kRead).isEmpty());
}

TEST_F(VirtualPathTest, RootsAndPrefixes) {
  EXPECT_EQ(VirtualPath::RootOf("velfile://tmp/a"), VirtualPath::kTmp);
  // Zero stands for no root, and shares no bit with any mask. A plain absolute path gets it too,
  // even when its first folder is called tmp.
  EXPECT_EQ(VirtualPath::RootOf("velfile://other/a"), VirtualPath::Root(0));
  EXPECT_EQ(VirtualPath::RootOf("/tmp/a"), VirtualPath::Root(0));
  // Folders come back without a trailing slash, whereas Prefix ends in one.
  EXPECT_EQ(VirtualPath::RootFolder(VirtualPath::kStore).toStdString(), (r_ + "/store").toStdString());
  EXPECT_EQ(VirtualPath::UserDataFolder().toStdString(), r_.toStdString());
  EXPECT_EQ(VirtualPath::Prefix(VirtualPath::kUsr), "velfile://usr/");
}

}  // namespace
