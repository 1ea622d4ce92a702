// The package manager over real packages made by the packer: set-up, the mapping of paths to
// (package, entry), what LoadContent serves and what it refuses.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/path_util.h"
#include "log_capture.h"
#include "package_fixtures.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/app_pkg_manager.h"
#include "storage/package_passwords.h"
#include "storage/package_store.h"
#include "storage_test_env.h"
#include "zip_package_writer.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using com::quandrel::veltor::domain::Applet;
using com::quandrel::veltor::manager::AppPkgManager;
using com::quandrel::veltor::service::PackageStore;
using com::quandrel::veltor::service::VelTorService;
using com::quandrel::veltor::util::PathUtil;
using Json = nlohmann::json;
using Resolved = std::pair<std::string, std::string>;

std::string S(const QString& text) { return text.toStdString(); }

// Packs tree into path: packed when the name ends in "z", else zip with password.
void Pack(const veltor_test::Tree& tree, const fs::path& path, const std::string& password) {
  // The packer lists its input from disk, so the tree is first written to a sibling folder, such
  // as "main.vkpkg.src" for "main.vkpkg".
  const fs::path source = path.string() + ".src";
  veltor_test::WriteTree(source, tree);
  std::vector<packer::PackageFile> files;
  std::string error;
  // A failed ASSERT returns from this function alone, which is why it is void; the caller runs on
  // to its next statement.
  ASSERT_TRUE(packer::ListPackageFiles(source, &files, &error)) << error;
  // Only the last suffix decides, and the packed writer takes no password, so the one passed in
  // has no effect for ".vkpkgz" names.
  const bool packed = path.extension() == ".vkpkgz";
  ASSERT_TRUE(packed ? packer::WritePackedPackage(files, path, &error)
                     : packer::WriteZipPackage(files, path, password, &error))
      << error;
  // Removing the loose sources leaves the package as the one place the content can come from, so a
  // served page proves that the package was read.
  fs::remove_all(source);
}

// A 4 x 4 picture in PNG form.
std::string PngBytes() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Builds the applet record through the same JSON parser as real data. The flag only adds a
// ".vkpkgz" address to the main package; "sub1" has an address without that ending, and "ind" has
// none but is marked independent.
Applet MakeApplet(bool packed_main) {
  Json main = {{"name", "__APP__"}, {"pages", {"pages/index/index", "pages/a/b"}}};
  if (packed_main) main["vkpkgUrl"] = "https://x/main.vkpkgz";
  // In nlohmann's brace syntax a list of string-keyed pairs becomes an object and other lists
  // become arrays. "packages" holds objects, so it stays an array; one brace more or less changes
  // the shape without a compile error.
  const Json info = {
      {"data",
       {{"appId", "vtapp1"},
        {"version", "1.0"},
        {"customData",
         {{"sourceFile",
           {{{"fileMd5", "m5"},
             {"packages",
              {main,
               {{"name", "sub1"}, {"pages", {"sub1/page"}}, {"vkpkgUrl", "https://x/sub1"}},
               {{"name", "ind"}, {"pages", {"ind/page"}}, {"independent", true}}}}}}}}}}}};
  Applet applet;
  Applet::FromJson(info, applet);
  return applet;
}

// Gives each test real package files on disk for one applet (main, "sub1" and "ind") and for one
// framework version. SetUp runs after the members are built, so scope_ is in place before any path
// is worked out. Tests create their own managers, since what a manager has open is part of what
// they check.
class AppPkgManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(false); }

  // Can be called again inside a test to switch the main package to the packed form. Do so before
  // creating the manager under test, because it replaces both the applet record and the files.
  void Install(bool packed_main) {
    applet_ = MakeApplet(packed_main);
    // SetupApplet takes no arguments, so the applet has to be published on the service singleton
    // before a manager is set up.
    VelTorService::GetInstance().SetAppletInfo(applet_);
    // The password is derived from the app id and must use the same "vtapp1" as the record in
    // MakeApplet. It serves all three applet packages, while the framework package is written with
    // an empty one.
    const std::string password = com::quandrel::veltor::util::ZipPackagePassword("vtapp1");
    Pack({{"pages/index/index.html", "<p>index</p>"}, {"pages/a/b.html", "<p>b</p>"},
          {"pages/a/empty.css", ""}, {"images/logo.png", PngBytes()}, {"app.json", "{}"}},
         S(PackageStore::PackageFilePath(applet_, "__APP__")), password);
    Pack({{"sub1/page.html", "<p>sub1</p>"}}, S(PackageStore::PackageFilePath(applet_, "sub1")),
         password);
    Pack({{"ind/page.html", "<p>ind</p>"}}, S(PackageStore::PackageFilePath(applet_, "ind")),
         password);
    // The id "d0", version "1.0.5" and number 2 must match the arguments of FrameworkPackagePath
    // below, or SetupFramework would look for a file that was never packed.
    framework_ = {"d0", "1.0.5", "", 2};
    Pack({{"script/service.js", "service();"}, {"index.html", "<p>frame</p>"}},
         S(PathUtil::FrameworkPackagePath("d0", "1.0.5", 2)), "");
  }

  std::string CodeDir() const { return S(PathUtil::MakeAppletCodeDir()); }
  // Version and file digest from MakeApplet joined by an underscore: "1.0" and "m5" give "1.0_m5".
  // Change both places together.
  std::string DirId() const { return "1.0_m5"; }
  std::string Root() const { return S(scope_.Root()); }

  // Folds the result and the content into one string, so that a refusal ("<refused>") cannot be
  // mistaken for a served but empty entry ("").
  std::string Load(AppPkgManager& manager, const std::string& url) {
    std::string out;
    return manager.LoadContent(url, &out) ? out : "<refused>";
  }

  static void WriteDiskFile(const std::string& path, const std::string& bytes) {
    veltor_test::WriteFile(path, bytes);
  }

  veltor_test::StorageConfigScope scope_;
  Applet applet_;
  com::quandrel::veltor::domain::BaseLibrary framework_;
};

TEST_F(AppPkgManagerTest, SetupPackagesOpensTheStartPackageAndTheMainOne) {
  // The start page is set before SetupPackages, which takes it from the configuration. It is
  // written with a leading slash here and without one further down, and both forms must find their
  // package.
  scope_.Config().settings_["page_path"] = "/sub1/page";
  AppPkgManager manager;
  const auto start = manager.SetupPackages();
  EXPECT_EQ(start.name, "sub1");
  EXPECT_FALSE(start.independent);
  EXPECT_EQ(Load(manager, CodeDir() + "/sub1/sub1/page.html"), "<p>sub1</p>");
  // "sub1" is not independent, so its start opens the main package as well, without a separate
  // call.
  EXPECT_EQ(Load(manager, CodeDir() + "/" + DirId() + "/pages/a/b.html"), "<p>b</p>");

  scope_.Config().settings_["page_path"] = "ind/page";
  // A fresh manager is needed, because the first one already has the main package open and would
  // hide the difference.
  AppPkgManager independent;
  EXPECT_TRUE(independent.SetupPackages().independent);
  EXPECT_EQ(Load(independent, CodeDir() + "/ind/ind/page.html"), "<p>ind</p>");
  EXPECT_EQ(Load(independent, CodeDir() + "/" + DirId() + "/pages/a/b.html"), "<refused>")
      << "the main package of an independent start is not opened";
}

// Covers how a path is split into package name and entry name, with a pair of empty strings as the
// answer for a path that belongs to no package.
TEST_F(AppPkgManagerTest, PathsMapToPackagesAndEntries) {
  AppPkgManager manager;
  manager.SetupApplet();
  ASSERT_TRUE(manager.SetupPackage("sub1"));
  const std::string d = CodeDir();
  const std::string id = DirId();
  // The folder below the code folder picks the package, with or without ".vkpkg" behind the main
  // one's id. A flattened name such as "__pages_a_b__.html" is turned back into "pages/a/b.html",
  // and a main page asked for below "sub1" still resolves to the main package. Relative names are
  // looked up directly. The last path ends like a real entry but climbs out of the code folder, so
  // it maps to nothing.
  const std::vector<std::pair<std::string, Resolved>> cases = {
      {d + "/" + id + "/pages/a/b.html", {"__APP__", "pages/a/b.html"}},
      {d + "/" + id + "/__pages_a_b__.html", {"__APP__", "pages/a/b.html"}},
      {d + "/" + id + ".vkpkg/pages/a/b.html", {"__APP__", "pages/a/b.html"}},
      {d + "/sub1/sub1/page.html", {"sub1", "sub1/page.html"}},
      {d + "/sub1/pages/a/b.html", {"__APP__", "pages/a/b.html"}},
      {d + "/elsewhere/pages/a/b.html", {"", ""}},
      {"app.json", {"__APP__", "app.json"}},
      {"sub1/page.html", {"sub1", "sub1/page.html"}},
      {d + "/" + id + "/../../../../x/pages/a/b.html", {"", ""}},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(manager.ResolvePagePackage(path), expected) << path;
  }
  EXPECT_TRUE(manager.IsPageInPackage(d + "/" + id + "/pages/index/index.html"));
  // The folder alone is not enough: this path lies in the main package's folder, but the package
  // has no such page.
  EXPECT_FALSE(manager.IsPageInPackage(d + "/" + id + "/pages/none.html"));
}

TEST_F(AppPkgManagerTest, PackedMainPackageKeepsTheSlashBeforeItsEntries) {
  // Replaces the zip set-up made by SetUp with a packed main package.
  Install(true);
  AppPkgManager manager;
  manager.SetupApplet();
  const std::string base = CodeDir() + "/" + DirId() + ".vkpkgz";
  // The entry name begins with a slash here, unlike in the zip case, although the package was
  // written with "pages/a/b.html". The load below shows that both spellings reach the same entry.
  EXPECT_EQ(manager.ResolvePagePackage(base + "/pages/a/b.html"), Resolved("__APP__", "/pages/a/b.html"));
  EXPECT_EQ(Load(manager, base + "/pages/a/b.html"), "<p>b</p>");
  EXPECT_EQ(manager.ResolvePagePackage(base), Resolved("", "")) << "the empty entry falls back";
}

// An empty style sheet is content, not a missing file, in both kinds of package.
TEST_F(AppPkgManagerTest, EmptyEntriesAreServedAsEmptyContent) {
  for (const bool packed : {false, true}) {
    Install(packed);
    AppPkgManager manager;
    manager.SetupApplet();
    const std::string base = CodeDir() + "/" + DirId() + (packed ? ".vkpkgz" : "");
    // The old text shows that a successful load overwrites the output even when there are no bytes
    // to deliver.
    std::string out = "stale";
    EXPECT_TRUE(manager.LoadContent(base + "/pages/a/empty.css", &out)) << packed;
    EXPECT_EQ(out, "") << packed;
  }
}

TEST_F(AppPkgManagerTest, FrameworkFoldersAreServedFromTheFrameworkPackageOnly) {
  AppPkgManager missing;
  missing.SetupFramework({"d0", "0.0.1", "", 2});  // no such package file
  std::string page;
  // The framework package written in Install holds no "service.html" either; the page is generated
  // and refers to the service script by a relative path.
  ASSERT_TRUE(missing.LoadContent(S(PathUtil::FrameworkDir("d0")) + "/service.html", &page))
      << "generated even when the framework package did not open";
  EXPECT_NE(page.find("../framework/script/service.js"), std::string::npos);

  AppPkgManager manager;
  manager.SetupFramework(framework_);
  // The framework is reachable below two folders, CodeFrameworkDir and FrameworkDir, and both are
  // answered from the same package.
  EXPECT_EQ(Load(manager, S(PathUtil::CodeFrameworkDir("d0")) + "/script/service.js"), "service();");
  // The file really exists on disk, so the refusal below shows that framework folders never fall
  // back to loose files.
  WriteDiskFile(S(PathUtil::FrameworkDir("d0")) + "/on_disk.js", "disk");
  // The capture must exist before the load, because the warning is written during the call.
  LogCapture capture;
  EXPECT_EQ(Load(manager, S(PathUtil::FrameworkDir("d0")) + "/on_disk.js"), "<refused>");
  EXPECT_TRUE(capture.Contains("warning|LoadContent error: on_disk.js"));

  // A second set-up with another record changes nothing.
  manager.SetupFramework({"d0", "9.9", "", 1});
  // Version "9.9" was never packed, so this page can only come from the package opened first.
  EXPECT_EQ(Load(manager, S(PathUtil::FrameworkDir("d0")) + "/index.html"), "<p>frame</p>");
}

TEST_F(AppPkgManagerTest, PlainFilesAreServedOnlyFromTheAppletsCodeFolder) {
  AppPkgManager manager;
  manager.SetupApplet();
  manager.SetupFramework(framework_);
  const std::string user = S(PathUtil::UserDataDir(QString()));
  const std::string root = Root();
  // These files are really created, so the refusals further down come from where the files lie and
  // not from their absence.
  WriteDiskFile(user + "/usr/photo.txt", "mine");
  WriteDiskFile(CodeDir() + "/logo.png", "logo");
  WriteDiskFile(root + "/config/ident", "sealed start parameters");
  WriteDiskFile(root + "/logs_2024_01_01/info.log", "log");
  WriteDiskFile(root + "/veltor.db", "database");
  WriteDiskFile(user + "/tmp/picked.txt", "picked");
  WriteDiskFile(user + "/storage.dat", "sealed storage");

  EXPECT_EQ(Load(manager, "file://" + CodeDir() + "/logo.png"), "logo");
  // The applet's own user files are no part of its pages: downloaded or chosen content would
  // run as applet code.
  for (const std::string& path :
       {user + "/usr/photo.txt", user + "/tmp/picked.txt", root + "/config/ident", root + "/logs_2024_01_01/info.log",
        root + "/veltor.db", user + "/storage.dat", user + "/usr/../storage.dat", user + "/../../../../config/ident",
        "file://" + user + "/..%2F..%2F..%2F..%2Fveltor.db", std::string("/etc/hostname"),
        std::string("usr/photo.txt")}) {
    // The climbing paths cover a plain ".." and an encoded one: "..%2F" decodes to "../", so the
    // check has to look at the decoded and normalised path.
    EXPECT_EQ(Load(manager, path), "<refused>") << path;
  }
}

TEST_F(AppPkgManagerTest, CustomPackagesAnswerBelowTheirPrefix) {
  AppPkgManager manager;
  const std::string prefix = Root() + "/Resources/scripts";
  // The folder named by the prefix need not exist; the package lies beside it under the same name
  // plus ".vkpkgz".
  Pack({{"__veltor_scripts__/error.html", "<p>error</p>"}}, prefix + ".vkpkgz", "");
  // A packed package needs no password, so the one given here makes no difference to the load
  // below.
  manager.SetupCustom(prefix, prefix + ".vkpkgz", "ignored", 2);
  // The path is normalised before it is compared: "/ELSEWHERE/../" falls away and leaves the
  // prefix plus "/x". No entry "x" exists, so only the location counts. The substr call drops the
  // prefix's own leading slash.
  EXPECT_TRUE(manager.IsPackagePath("/ELSEWHERE/../" + prefix.substr(1) + "/x"));
  EXPECT_EQ(Load(manager, prefix + "/__veltor_scripts__/error.html"), "<p>error</p>");
  EXPECT_EQ(Load(manager, prefix + "/missing.html"), "<refused>") << "no fall back to disk";
}

// The provider answers from here only the folders the applet's pages are made of.
TEST_F(AppPkgManagerTest, PackagePathsAreThoseOfTheAppletsCodeAndItsBaseLibrary) {
  AppPkgManager manager;
  const std::string root = Root();
  const std::string user = S(PathUtil::UserDataDir(QString()));
  const std::string code = CodeDir();
  const std::string framework = S(PathUtil::FrameworkDir("d0"));
  fs::create_directories(root + "/d0/userdata/default/other/usr");
  // The link lies inside the code folder but points to another user folder. Its path looks
  // acceptable as text, so links have to be resolved before the comparison.
  fs::create_symlink(root + "/d0/userdata/default/other/usr", code + "/linked");
  EXPECT_FALSE(manager.IsPackagePath(framework + "/script/service.js")) << "no base library yet";
  manager.SetupFramework(framework_);
  // The answer depends on location and not on existence: "0.9_m4" was never installed and still
  // counts. A ".." that stays inside the code folder is accepted, while one that reaches a
  // neighbouring applet is not, whether written plainly or as "%2e%2e".
  const std::pair<std::string, bool> cases[] = {
      {code + "/" + DirId() + "/pages/a/b.html", true},
      {code + "/sub1/sub1/page.html", true},
      {code + "/0.9_m4/pages/a/b.html", true},
      {code + "/privacy_guide_page.html", true},
      {code + "/x/../y.html", true},
      {framework + "/service.html", true},
      {S(PathUtil::CodeFrameworkDir("d0")) + "/script/service.js", true},
      {user + "/usr/a.html", false},
      {user + "/storage.dat", false},
      {root + "/d0/userdata/default/other/usr/a.txt", false},
      {root + "/d0/code/other/1.0_m5/pages/a/b.html", false},
      {root + "/d1/code/ident/1.0_m5/pages/a/b.html", false},
      {root + "/veltor.db", false},
      {root + "/config/ident", false},
      {root + "/logs_2024_01_01/info.log", false},
      {root + "/cache/libcef_cache/Cookies", false},
      {code + "/../other/1.0_m5/pages/a/b.html", false},
      {code + "/%2e%2e/other/1.0_m5/pages/a/b.html", false},
      {code + "/linked/a.txt", false},
      {"/tmp/other", false},
      {"relative/path", false},
      {code + std::string("/a\0b", 4), false},
  };
  // The explicit length 4 in the last row keeps the zero byte inside the path; built from the
  // literal alone, the string would end after "/a".
  for (const auto& [path, served] : cases) EXPECT_EQ(manager.IsPackagePath(path), served) << path;
}

TEST_F(AppPkgManagerTest, UrlsBecomeLocalPaths) {
  AppPkgManager manager;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///Users/a%20b/x.js", "/Users/a b/x.js"},
      {"file:////x", "/x"},
      {"velapp://local/a/b.js", "/a/b.js"},
      {"a+b%2Bc", "a+b+c"},
      {"file://", "file://"},
      {"https://host/p%C3%A9", "https://host/p\xc3\xa9"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(manager.UrlToLocalPath(url), path) << url;
}

TEST_F(AppPkgManagerTest, SubPackagesOpenOnceAndOnlyFromTheirFile) {
  AppPkgManager manager;
  LogCapture capture;
  ASSERT_TRUE(manager.SetupPackage("sub1"));
  // With the file gone, a second success can only come from the package that is already open.
  fs::remove(S(PackageStore::PackageFilePath(applet_, "sub1")));
  EXPECT_TRUE(manager.SetupPackage("sub1")) << "already open: no disk access";
  EXPECT_FALSE(manager.SetupPackage("absent"));
  // The "ind" package does exist on disk, but it must not be reachable through a name that
  // contains a path.
  EXPECT_FALSE(manager.SetupPackage("../ind"));
  EXPECT_TRUE(capture.Contains("error|SetupPackage file not exists"));
}

TEST_F(AppPkgManagerTest, CloseAllLeavesOnlyTheFramework) {
  AppPkgManager manager;
  manager.SetupFramework(framework_);
  manager.SetupApplet();
  ASSERT_TRUE(manager.SetupPackage("sub1"));
  // Main and sub-packages are dropped together, while the framework stays open and needs no new
  // SetupFramework call.
  manager.CloseAll();
  EXPECT_EQ(Load(manager, CodeDir() + "/" + DirId() + "/pages/a/b.html"), "<refused>");
  EXPECT_EQ(Load(manager, CodeDir() + "/sub1/sub1/page.html"), "<refused>");
  EXPECT_EQ(Load(manager, S(PathUtil::FrameworkDir("d0")) + "/index.html"), "<p>frame</p>");
  ASSERT_TRUE(manager.SetupPackage("sub1")) << "sub-packages can open again";
  EXPECT_EQ(Load(manager, CodeDir() + "/sub1/sub1/page.html"), "<p>sub1</p>");
}

// Lets four threads read one entry while the main thread keeps closing and reopening its package.
// The test passes if no reader touches a package that has been torn down and the manager still
// works afterwards.
TEST_F(AppPkgManagerTest, ReadersSurviveCloseAllWhileOtherThreadsRead) {
  AppPkgManager manager;
  manager.SetupApplet();
  ASSERT_TRUE(manager.SetupPackage("sub1"));
  const std::string path = CodeDir() + "/sub1/sub1/page.html";
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // Each reader has its own output string, so the manager is the only shared object apart from
    // the stop flag. The result is ignored, because a read between CloseAll and SetupPackage may
    // rightly fail.
    readers.emplace_back([&] {
      std::string out;
      while (!stop) manager.LoadPackageEntry("sub1", "sub1/page.html", &out);
    });
  }
  // Keep ASSERT macros out of the part between starting and joining the threads: an early return
  // would destroy joinable threads, which ends the process.
  for (int i = 0; i < 20; ++i) {
    manager.CloseAll();
    manager.SetupPackage("sub1");
  }
  // The flag must be set before joining, or the readers would loop for ever and join would never
  // return.
  stop = true;
  for (auto& reader : readers) reader.join();
  // The last round ended with SetupPackage, so the page must be available again.
  EXPECT_EQ(Load(manager, path), "<p>sub1</p>");
}

TEST_F(AppPkgManagerTest, ReadFileLoadsPicturesFromPackagesOrTheApplicationsFolders) {
  AppPkgManager manager;
  manager.SetupApplet();
  const std::string code_logo = CodeDir() + "/logo.png";
  WriteDiskFile(code_logo, PngBytes());
  QPixmap from_disk;
  // The last argument selects the source: true reads the file on disk, false the entry in a
  // package.
  EXPECT_TRUE(manager.ReadFile(code_logo, &from_disk, true));
  EXPECT_EQ(from_disk.size(), QSize(4, 4));
  QPixmap packaged;
  EXPECT_TRUE(manager.ReadFile(CodeDir() + "/" + DirId() + "/images/logo.png", &packaged, false));
  EXPECT_EQ(packaged.size(), QSize(4, 4));

  // From disk only the folders of the applet's code and its base library are read, and bytes
  // that are no picture are a failed read wherever they come from.
  WriteDiskFile(Root() + "/logo.png", PngBytes());
  const std::string beside_roots = S(PathUtil::UserDataDir(QString())) + "/logo.png";
  const std::string user_logo = S(PathUtil::UserDataDir(QString())) + "/usr/logo.png";
  WriteDiskFile(beside_roots, PngBytes());
  WriteDiskFile(user_logo, PngBytes());
  WriteDiskFile(CodeDir() + "/note.txt", "not an image");
  // The rows fail for different reasons: a place outside the permitted folders, a relative or
  // empty path, a missing file, or bytes that are no picture. "app.json" is the packaged case of
  // the last kind, since it is found but cannot be decoded.
  const std::pair<std::string, bool> refused[] = {
      {Root() + "/logo.png", true},
      {beside_roots, true},
      {user_logo, true},
      {CodeDir() + "/../../logo.png", true},
      {"logo.png", true},
      {CodeDir() + "/note.txt", true},
      {CodeDir() + "/absent.png", true},
      {CodeDir() + "/" + DirId() + "/app.json", false},
      {"", true},
  };
  for (const auto& [path, from_disk] : refused) {
    // A new pixmap for each row makes sure that the null check sees the result of this read and
    // not of an earlier one.
    QPixmap pixmap;
    EXPECT_FALSE(manager.ReadFile(path, &pixmap, from_disk)) << path;
    EXPECT_TRUE(pixmap.isNull()) << path;
  }
  // The picture itself is readable, as shown above, so the missing target alone makes this fail.
  EXPECT_FALSE(manager.ReadFile(code_logo, nullptr, true));
}

}  // namespace

int main(int argc, char** argv) {
  // QPixmap needs a QGuiApplication, so the object is created before the tests run and lives until
  // they are done.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
