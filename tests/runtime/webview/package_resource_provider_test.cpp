// What the "velapp://local" provider serves to applet documents, over real packages under a
// data root that also holds another applet's files, another store's folder, the database,
// the start parameters, logs and the engine cache: the running applet's pages and scripts,
// its base library and the built-in pages are served; nothing else under the data root is,
// however the address is spelt, and no link leads out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <vector>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "package_fixtures.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/app_pkg_manager.h"
#include "storage/package_passwords.h"
#include "storage/package_store.h"
#include "webview/package_resource_provider.h"
#include "webview/page_url.h"
#include "zip_package_writer.h"

namespace {

namespace veltor = com::quandrel::veltor;
namespace packer = veltor::packer;
using veltor::manager::AppPkgManager;
using veltor::util::PathUtil;
using Json = nlohmann::json;

// Stands for "no answer" and differs from each body the fixture writes, so that a refusal cannot
// be mistaken for a file that was served empty.
constexpr char kRefused[] = "<refused>";

// Packs the tree at path: packed when the name ends in "z", else a zip with the password.
void Pack(const veltor_test::Tree& tree, const QString& path, const std::string& password = std::string()) {
  // The tree is first written as plain files into a ".src" folder beside the target and packed
  // from there. "scripts.vkpkgz" ends in "z" and takes the packed format, in which the password
  // plays no part. A failed ASSERT here leaves only this helper, not its caller, so the caller
  // goes on and later checks may fail as a result.
  const std::string target = path.toStdString();
  const std::string source = target + ".src";
  veltor_test::WriteTree(source, tree);
  std::vector<packer::PackageFile> files;
  std::string error;
  ASSERT_TRUE(packer::ListPackageFiles(source, &files, &error)) << error;
  ASSERT_TRUE(path.endsWith('z') ? packer::WritePackedPackage(files, target, &error)
                                 : packer::WriteZipPackage(files, target, password, &error))
      << error;
  // The plain copy must go: it lies beside the package, under the data root or the bundle, where
  // the tests count on only the intended files being present.
  QDir(QString::fromStdString(source)).removeRecursively();
}

// Creates the missing parent folders, so the fixture can lay out files in any order.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

void Link(const QString& target, const QString& link) {
  QDir().mkpath(QFileInfo(link).path());
  // The call fails when the link already exists, so the places that get links must be empty before
  // a run.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
      << link.toStdString();
}

// The body the provider answers for an address as the engine hands it over; kRefused when
// it answers none.
QByteArray Serve(const QString& address) {
  QByteArray data;
  QString mime;
  // Both steps take part in a refusal: turning the address into a path and loading that path. The
  // tests do not tell which one said no, only that no body came out.
  const QString path = veltor::webview::PageUrl::LocalPath(QUrl(address));
  return veltor::webview::PackageResourceProvider::Load(path, &data, &mime) ? data : QByteArray(kRefused);
}

// Returns the address already percent-encoded. The climbing rows append their raw text to it
// afterwards; had that text gone through FromLocalPath, a "%2e" would have been encoded once more
// and would test something else.
QString Address(const QString& path) {
  return veltor::webview::PageUrl::FromLocalPath(path).toString(QUrl::FullyEncoded);
}

// The running applet "vtapp1" (identify "ident") of store "d0" with a main package and the
// sub-package "sub1", its base library, and, beside them, what no page of it may read.
class PackageResourceProviderTest : public ::testing::Test {
 protected:
  // Builds the whole data root once for the suite. The configuration is set first, because helpers
  // such as MakeAppletCodeDir take no arguments and can learn the store and the applet only from
  // process-wide state. Packages and files are laid down next, and the package manager unpacks
  // last.
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir();
    auto& context = veltor::service::VelTorService::GetInstance();
    auto& config = context.GetConfig();
    config.data_root_ = home_->path() + "/VelTor";
    config.domain_md5_ = "d0";
    config.app_id_ = "vtapp1";
    config.identify_ = "ident";
    const Json main = {{"name", "__APP__"}, {"pages", {"pages/index/index"}}};
    const Json sub = {{"name", "sub1"}, {"pages", {"sub1/page"}}};
    // Version "1.0" and checksum "m5" together give the folder name "1.0_m5" that the addresses of
    // the main package use. The sub-package has its own folder, "sub1".
    const Json info = {{"data",
                        {{"appId", "vtapp1"},
                         {"version", "1.0"},
                         {"customData", {{"sourceFile", {{{"fileMd5", "m5"}, {"packages", {main, sub}}}}}}}}}};
    veltor::domain::Applet::FromJson(info, context.applet_);
    using veltor::service::PackageStore;
    // The password depends on the applet id alone, so the main package and the sub-package share
    // it. The base library is packed without one.
    const std::string password = veltor::util::ZipPackagePassword("vtapp1");
    Pack({{"pages/index/index.html", "<p>index</p>"}, {"js/app.js", "app();"}},
         PackageStore::PackageFilePath(context.applet_, "__APP__"), password);
    Pack({{"sub1/page.html", "<p>sub1</p>"}}, PackageStore::PackageFilePath(context.applet_, "sub1"), password);
    Pack({{"script/service.js", "service();"}}, PathUtil::FrameworkPackagePath("d0", "1.0.5", 2));

    const QString root = config.data_root_;
    const QString code = PathUtil::MakeAppletCodeDir();
    const QString other = root + "/d0/userdata/default/other";
    // A plain file that comes from no package. It is served all the same, since what counts is its
    // place directly in the code folder.
    Write(code + "/privacy_guide_page.html", "<p>privacy</p>");
    // Belongs to the running applet itself and must still be refused: the user data folder is not
    // among the places this provider serves.
    Write(PathUtil::UserDataDir("usr") + "/own.html", "<p>own user file</p>");
    Write(other + "/usr/secret.txt", "other applet's file");
    Write(other + "/storage.dat", "other applet's storage");
    Write(root + "/d0/code/other/2.0_x9/pages/index/index.html", "<p>other applet's page</p>");
    Write(root + "/d1/code/ident/1.0_m5/js/app.js", "another store's script");
    Write(root + "/veltor.db", "database");
    Write(root + "/config/ident", "sealed start parameters");
    Write(root + "/logs_2024_01_01/veltor.log", "log");
    Write(root + "/cache/libcef_cache/Cookies", "cookies");
    // Three links that all lead to the other applet's data: a file link in the code folder, a
    // folder link inside the package's folder, and a file link in the bundle. Each has an allowed
    // path by its name, so a check of the name alone would let it pass.
    Link(other + "/usr/secret.txt", code + "/leak.txt");
    Link(other, code + "/1.0_m5/peek");
    Link(other + "/usr/secret.txt", PathUtil::ResourcesDir("escape.txt"));

    AppPkgManager& packages = AppPkgManager::GetInstance();
    // Store, version "1.0.5" and number 2 must be the same as in the FrameworkPackagePath call
    // above, or the base library packed there would not be the one that is set up.
    packages.SetupFramework({"d0", "1.0.5", "", 2});
    packages.SetupApplet();
    // Sub-packages are set up by name, and the name must match an entry of the applet's package
    // list. If this failed, the sub-package row below would be refused for the wrong reason.
    ASSERT_TRUE(packages.SetupPackage("sub1"));
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the whole tree from disk. It is a static pointer
    // because the suite-wide functions are static and run outside any test object.
    delete home_;
    home_ = nullptr;
  }

  static QTemporaryDir* home_;
};

QTemporaryDir* PackageResourceProviderTest::home_ = nullptr;

TEST_F(PackageResourceProviderTest, ServesTheRoadsOfTheAppletsDocumentsOnly) {
  const QString root = veltor::service::VelTorService::GetInstance().GetConfig().data_root_;
  const QString code = PathUtil::MakeAppletCodeDir();
  const QString framework = PathUtil::FrameworkDir("d0");
  const QString scripts = PathUtil::ResourcesDir("scripts/__veltor_scripts__");
  const QString other = root + "/d0/userdata/default/other";
  const QString code_address = Address(code);
  // The first block must be served with exactly these bytes, the second refused. The flattened
  // page is not written by the fixture: setting up the package makes it from
  // pages/index/index.html. For the climbing rows, two steps up from the code folder lead to the
  // store's folder and three to the data root with veltor.db. "%252e" decodes once to "%2e", which
  // is a literal name and not a dot, so a second decoding would open that road.
  const struct {
    const char* name;
    QString address;
    QByteArray body;
  } rows[] = {
      {"own package page", Address(code + "/1.0_m5/pages/index/index.html"), "<p>index</p>"},
      {"own flattened page", Address(code + "/1.0_m5/__pages_index_index__.html"), "<p>index</p>"},
      {"own package script", Address(code + "/1.0_m5/js/app.js"), "app();"},
      {"sub-package page", Address(code + "/sub1/sub1/page.html"), "<p>sub1</p>"},
      {"page written into the code folder", Address(code + "/privacy_guide_page.html"), "<p>privacy</p>"},
      {"base library script", Address(framework + "/script/service.js"), "service();"},
      {"base library script below the code folders", Address(PathUtil::CodeFrameworkDir("d0") + "/script/service.js"),
       "service();"},
      {"built-in page", Address(scripts + "/unable_open_page/index.html"), "<p>unable</p>"},
      {"bundle resource", Address(PathUtil::ResourcesDir("notice.txt")), "notice"},

      {"own user file", Address(PathUtil::UserDataDir("usr") + "/own.html"), kRefused},
      {"another applet's user file", Address(other + "/usr/secret.txt"), kRefused},
      {"another applet's storage", Address(other + "/storage.dat"), kRefused},
      {"another applet's page", Address(root + "/d0/code/other/2.0_x9/pages/index/index.html"), kRefused},
      {"another store's folder", Address(root + "/d1/code/ident/1.0_m5/js/app.js"), kRefused},
      {"database", Address(root + "/veltor.db"), kRefused},
      {"start parameters", Address(root + "/config/ident"), kRefused},
      {"log", Address(root + "/logs_2024_01_01/veltor.log"), kRefused},
      {"engine cache", Address(root + "/cache/libcef_cache/Cookies"), kRefused},
      {"package file of the applet's base library", Address(PathUtil::FrameworkPackagePath("d0", "1.0.5", 2)),
       kRefused},
      {"link in the code folder", Address(code + "/leak.txt"), kRefused},
      {"folder link in the code folder", Address(code + "/1.0_m5/peek/storage.dat"), kRefused},
      {"link in the bundle", Address(PathUtil::ResourcesDir("escape.txt")), kRefused},
      {"climbing", code_address + "/../../userdata/default/other/usr/secret.txt", kRefused},
      {"climbing encoded", code_address + "/%2e%2e/%2E%2E/userdata/default/other/storage.dat", kRefused},
      {"climbing with encoded slashes", code_address + "/..%2F..%2F..%2Fveltor.db", kRefused},
      {"climbing encoded twice", code_address + "/%252e%252e/%252e%252e/%252e%252e/veltor.db", kRefused},
      {"climbing out of the built-in pages",
       Address(scripts) + "/../../" + QDir(PathUtil::ResourcesDir(QString())).relativeFilePath(root + "/veltor.db"),
       kRefused},
      {"NUL in the name", code_address + "/privacy_guide_page.html%00.png", kRefused},
      {"another host", "velapp://other" + QUrl(code_address).path(QUrl::FullyEncoded) + "/privacy_guide_page.html",
       kRefused},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rest; the row's name in the
  // message tells which rule was broken.
  for (const auto& row : rows) {
    EXPECT_EQ(Serve(row.address), row.body) << row.name << ": " << row.address.toStdString();
  }
}

}  // namespace

// The bundle's Resources lie beside this program's folder, as in the application bundle:
// the built-in scripts package (opened when the package manager is first used) and one
// plain file. They are this test's own and removed at the end.
int main(int argc, char** argv) {
  // Comes before the paths are asked for: Qt can tell the program's folder only when the
  // application object exists.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const QString resources = PathUtil::ResourcesDir(QString());
  // A run that was cut short may have left files here, and creating the bundle's link again would
  // then fail, so the folder is emptied before it is filled.
  QDir(resources).removeRecursively();
  Pack({{"__veltor_scripts__/unable_open_page/index.html", "<p>unable</p>"}}, PathUtil::ResourcesDir("scripts.vkpkgz"));
  Write(PathUtil::ResourcesDir("notice.txt"), "notice");
  // The result is held back so that the clean-up also runs after failed tests.
  const int result = RUN_ALL_TESTS();
  QDir(resources).removeRecursively();
  return result;
}
