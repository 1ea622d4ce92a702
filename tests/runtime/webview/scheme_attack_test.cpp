// The handlers of the "velfile", "velrequest", "velh5" and "velapp" addresses against a
// hostile page: an address decoded twice climbs out of the package folder, and a link
// swapped in for a checked file would be read. Each is decoded once and opened without
// following links, while the applet's own files are served beside the attacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "link_race.h"
#include "storage/app_pkg_manager.h"
#include "webview/package_resource_provider.h"
#include "webview/page_url.h"
#include "webview/scheme_resource_handler.h"

namespace {

namespace veltor = com::quandrel::veltor;
using veltor::manager::AppPkgManager;
using veltor::webview::PackageResourceProvider;
using veltor::webview::SchemeResourceHandler;

const QString kOrigin = QStringLiteral("https://h5.vtapp.test/app");
const QString kOriginHost = QStringLiteral("h5.vtapp.test");

class SchemeAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    ASSERT_TRUE(outside_.isValid());
    auto& context = veltor::service::VelTorService::GetInstance();
    auto& config = context.GetConfig();
    config.data_root_ = tmp_.path() + QStringLiteral("/VelTor");
    config.domain_md5_ = QStringLiteral("0123456789abcdef0123456789abcdef");
    config.identify_ = config.app_id_ = QStringLiteral("vtapp1scheme");
    context.applet_ = veltor::domain::Applet();
    context.applet_.appId = config.app_id_;
    context.applet_.version = QStringLiteral("1.0.0");
    context.applet_.fileMd5 = QStringLiteral("cd34");
    user_data_ = veltor::util::PathUtil::UserDataDir(QString());
    code_dir_ = veltor::util::PathUtil::CurrentAppletCodeDir();
    Write(code_dir_ + "/js/main.js", "var own = 1;");
    Write(code_dir_ + "/race.txt", "inside");
    Write(user_data_ + "/usr/race.txt", "inside");
    Write(user_data_ + "/usr/secret.txt", "applet file outside the package");
    Write(user_data_ + "/storage.dat", "sealed storage");
    Write(outside_.path() + "/secret", "outside");
  }

  static void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // The body a scheme address is served with; "<refused>" when it is not.
  static QByteArray Serve(const QString& url) {
    SchemeResourceHandler handler;
    if (!handler.ProcessRequest(QUrl(url), kOrigin, kOriginHost)) return "<refused>";
    return handler.data();
  }
  static QByteArray Load(const std::string& path) {
    std::string bytes;
    return AppPkgManager::GetInstance().LoadContent(path, &bytes) ? QByteArray::fromStdString(bytes) : "<refused>";
  }
  // The body of a "velapp://local" address, as its handler serves it.
  static QByteArray Page(const QString& url) {
    QByteArray data;
    QString mime;
    return PackageResourceProvider::Load(veltor::webview::PageUrl::LocalPath(QUrl(url)), &data, &mime) ? data
                                                                                                       : "<refused>";
  }

  QTemporaryDir tmp_;
  QTemporaryDir outside_;
  QString user_data_;
  QString code_dir_;
};

// From the code folder, three levels up lie the domain's folders and the applet's own
// files beside its package.
TEST_F(SchemeAttack, AddressesAreDecodedOnce) {
  const QString up = QStringLiteral("%252e%252e/%252e%252e/%252e%252e/userdata/default/vtapp1scheme/usr/secret.txt");
  const struct {
    QString address;
    QByteArray expected;
  } rows[] = {
      {"velh5://h5.vtapp.test/app/js/main.js", "var own = 1;"},
      {"velh5://h5.vtapp.test/app/" + up, "<refused>"},
      {"velh5://h5.vtapp.test/app/js/%252e%252e/js/main.js", "<refused>"},
      {"velh5://h5.vtapp.test/app/%2e%2e/%2e%2e/%2e%2e/userdata/default/vtapp1scheme/usr/secret.txt", "<refused>"},
      {"velfile://usr/race.txt", "inside"},
      {"velfile://usr/%252e%252e/storage.dat", "<refused>"},
      {"velrequest://readzipentry?path=velfile://usr/%25252e%25252e/storage.dat&start=0&len=14", "<refused>"},
  };
  for (const auto& row : rows) EXPECT_EQ(Serve(row.address), row.expected) << row.address.toStdString();

  // The page handler and the package manager behind both: a decoded path is taken as written.
  const QString code_url = veltor::webview::PageUrl::FromLocalPath(code_dir_).toString(QUrl::FullyEncoded);
  EXPECT_EQ(Page(code_url + "/js/main.js"), "var own = 1;");
  EXPECT_EQ(Page(code_url + "/" + up), "<refused>");
  EXPECT_EQ(Load((code_dir_ + "/js/main.js").toStdString()), "var own = 1;");
  EXPECT_EQ(Load((code_dir_ + "/%2e%2e/%2e%2e/%2e%2e/userdata/default/vtapp1scheme/usr/secret.txt").toStdString()),
            "<refused>");
  EXPECT_EQ(Load(QUrl::fromLocalFile(code_dir_).toString().toStdString() + "/" + up.toStdString()), "<refused>");
  EXPECT_EQ(Load(QUrl::fromLocalFile(code_dir_ + "/js/main.js").toString().toStdString()), "var own = 1;");
}

TEST_F(SchemeAttack, ALinkSwappedInForAServedFileIsNeverFollowed) {
  constexpr int kRounds = 3000;
  const QString code_url = veltor::webview::PageUrl::FromLocalPath(code_dir_).toString(QUrl::FullyEncoded);
  const std::string code_file = (code_dir_ + "/race.txt").toStdString();
  const struct {
    const char* name;
    QString file;
    std::function<QByteArray()> read;
  } readers[] = {
      {"velfile", user_data_ + "/usr/race.txt", [] { return Serve("velfile://usr/race.txt"); }},
      {"velrequest", user_data_ + "/usr/race.txt",
       [] { return Serve("velrequest://readzipentry?path=velfile://usr/race.txt&start=0&len=16&encoding=utf8"); }},
      {"velh5's plain file", code_dir_ + "/race.txt", [] { return Serve("velh5://h5.vtapp.test/app/race.txt"); }},
      {"velapp's plain file", code_dir_ + "/race.txt", [code_url] { return Page(code_url + "/race.txt"); }},
      {"package manager's plain file", code_dir_ + "/race.txt", [code_file] { return Load(code_file); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    link_race::LinkRace race(reader.file, outside_.path() + "/secret");
    ASSERT_TRUE(race.ok());
    const auto tally = race.Run(kRounds, "inside", "outside", reader.read);
    race.Stop();
    EXPECT_EQ(tally.outside, 0);
    EXPECT_GT(tally.inside, 0);
    EXPECT_EQ(reader.read(), "inside");
  }
}

// A link that stays in the code folder is refused too, whether it leads out or to a file
// beside it: the runtime never makes one there.
TEST_F(SchemeAttack, LinksPlantedInTheCodeFolderAreNotServed) {
  ASSERT_EQ(::symlink(QFile::encodeName(outside_.path() + "/secret").constData(),
                      QFile::encodeName(code_dir_ + "/out.txt").constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(code_dir_ + "/js/main.js").constData(),
                      QFile::encodeName(code_dir_ + "/alias.js").constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(user_data_).constData(), QFile::encodeName(code_dir_ + "/user").constData()),
            0);
  const QString code_url = veltor::webview::PageUrl::FromLocalPath(code_dir_).toString(QUrl::FullyEncoded);
  for (const char* name : {"out.txt", "alias.js", "user/usr/secret.txt", "user/storage.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Serve(QStringLiteral("velh5://h5.vtapp.test/app/") + name), "<refused>");
    EXPECT_EQ(Page(code_url + "/" + name), "<refused>");
  }
  EXPECT_EQ(Serve("velh5://h5.vtapp.test/app/js/main.js"), "var own = 1;");
}

}  // namespace
