// The package store: cache verdicts, start packages and the package files an applet needs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/path_util.h"
#include "storage/applet_info_repository.h"
#include "storage/base_library_repository.h"
#include "storage/database_manager.h"
#include "storage/package_store.h"
#include "storage/settings_repository.h"
#include "storage/stored_packages.h"
#include "storage_test_env.h"

namespace {

using namespace com::quandrel::veltor::service;
using com::quandrel::veltor::domain::Applet;
using com::quandrel::veltor::util::PathUtil;
using Json = nlohmann::json;

// An applet with a main package (zip), a sub-package "sub" (packed) and an independent
// sub-package "ind" (zip).
constexpr char kAppletInfo[] = R"({"hashcode": "h", "data": {"appId": "vtapp1", "version": "1.0",
  "customData": {"sourceFile": [{"fileMd5": "m5", "url": "u",
    "packageConfig": {"entryPagePath": "pages/entry"},
    "packages": [
      {"name": "__APP__", "pages": ["pages/index", "pages/entry"]},
      {"name": "sub", "pages": ["sub/a", 7], "vkpkgUrl": "https://x/sub.vkpkgz"},
      {"name": "ind", "pages": ["ind/a"], "independent": true},
      "not an entry"]}]}}})";

// Has no packages list. The ending of its vkpkgUrl makes the main package a packed one, where the
// applet above, without such a URL, has a zip.
constexpr char kPlainAppletInfo[] = R"({"data": {"appId": "vtapp1", "version": "2.0",
  "customData": {"sourceFile": [{"fileMd5": "p5", "vkpkgUrl": "https://x/main.vkpkgz"}]}}})";

Applet Parse(const char* text) {
  Applet applet;
  Applet::FromJson(Json::parse(text), applet);
  return applet;
}

// Creates the parent folders first, as QFile won't. The file is closed on return, so StoredEarlier
// digests the complete bytes.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A package an earlier run stored: its file and the record of its digest (this run has not
// checked it yet).
void StoredEarlier(const QString& path, const QByteArray& bytes = "package bytes") {
  // The file has to exist before its digest is taken.
  WriteBytes(path, bytes);
  const QString root = VelTorService::GetInstance().GetConfig().data_root_;
  // The key holds the path relative to the data root. The no_record case below builds the same key
  // to delete the record, so both must change together.
  ASSERT_TRUE(SettingsRepository::SetByAppstore("d0", "package_digest:" + QDir(root).relativeFilePath(path),
                                                StoredPackages::DigestOf(path)));
}

class PackageStoreTest : public ::testing::Test {
 protected:
  // The rows and the service singleton outlive a single test, so what an earlier test stored is
  // cleared here; otherwise a cached applet or base library could turn an expected kMustFetch into
  // kUsable.
  void SetUp() override {
    BaseLibraryRepository::DeleteModelById("d0");
    AppletInfoRepository::Delete("vtapp1");
    VelTorService::GetInstance().SetFrameworkInfo({});
  }
  // The path of the applet's package files without their suffix; tests append endings such as
  // ".vkpkg" or "_sub.vkpkgz".
  QString Stem(const Applet& applet) const { return PathUtil::AppletCodeDir(applet); }

  veltor_test::StorageConfigScope scope_;
};

TEST_F(PackageStoreTest, StartPackageFollowsPagePathThenEntryPageThenMain) {
  const Applet applet = Parse(kAppletInfo);
  // GetStartPackage takes no config, so it has to find this setting in the service's own. The
  // leading slash is dropped, which lets "/sub/a" match the page "sub/a" of the package "sub".
  scope_.Config().settings_["page_path"] = "/sub/a";
  EXPECT_EQ(PackageStore::GetStartPagePath(scope_.Config()), "sub/a");
  EXPECT_EQ(PackageStore::GetStartPackage(applet)["name"], "sub");
  scope_.Config().settings_.erase("page_path");
  // Without page_path the entry page "pages/entry" decides, and "__APP__" lists it.
  EXPECT_EQ(PackageStore::GetStartPackage(applet)["name"], "__APP__") << "by the entry page";
  scope_.Config().settings_["page_path"] = "nowhere";
  Applet no_entry = applet;
  // With the entry page cleared and a page that no package lists, only the last step is left, the
  // main package.
  no_entry.entryPagePath.clear();
  EXPECT_EQ(PackageStore::GetStartPackage(no_entry)["name"], "__APP__");
  // The pages of "sub" hold the number 7, which must not match the text "7".
  EXPECT_TRUE(PackageStore::FindPackageByPage(applet, "7").is_null()) << "a number is no page";
}

TEST_F(PackageStoreTest, UnknownNameGivesTheMainPackageBuiltFromTheRecord) {
  const Applet applet = Parse(kAppletInfo);
  // The fallback is built from the applet's own fields, not copied from the "__APP__" entry: it
  // has no name, and the URL and digest that the record lacks become empty strings.
  EXPECT_EQ(PackageStore::FindPackageByName(applet, "missing"),
            (Json{{"fileMd5", "m5"}, {"fileUrl", "u"}, {"vkpkgUrl", ""}, {"vkpkgSha256", ""}}));
  // The form follows the package's own URL: "sub" ends in .vkpkgz, while "ind" has no vkpkgUrl and
  // counts as a zip.
  EXPECT_TRUE(PackageStore::IsCompressedPackage(applet, "sub"));
  EXPECT_FALSE(PackageStore::IsCompressedPackage(applet, "ind"));
  EXPECT_EQ(PackageStore::PackageSuffixUtf8(applet, "sub"), ".vkpkgz");
  EXPECT_EQ(PackageStore::PackageSuffixUtf8(applet, "__APP__"), ".vkpkg");
}

TEST_F(PackageStoreTest, PackageFilesAreNamedAfterTheCodePathAndTheirForm) {
  const Applet applet = Parse(kAppletInfo);
  const QString stem = Stem(applet);
  ASSERT_FALSE(stem.isEmpty());
  // Only the end is compared, since the data root in front depends on the test environment. The
  // last part joins the version and the fileMd5.
  EXPECT_TRUE(stem.endsWith("/d0/code/ident/1.0_m5"));
  EXPECT_EQ(PackageStore::PackageFilePath(applet, "__APP__"), stem + ".vkpkg");
  EXPECT_EQ(PackageStore::PackageFilePath(applet, "sub"), stem + "_sub.vkpkgz");
  // Names that could lead out of the code folder, or that are empty, give no path at all instead
  // of falling back to the main package.
  for (const char* name : {"../x", "a/b", "..", ""}) {
    EXPECT_TRUE(PackageStore::PackageFilePath(applet, name).isEmpty()) << name;
  }
  const Applet plain = Parse(kPlainAppletInfo);
  EXPECT_EQ(PackageStore::PackageFilePath(plain, "anything"), Stem(plain) + ".vkpkgz")
      << "without sub-packages every name is the main file";
}

struct FilesCase {
  const char* name;
  // Empty selects the applet without sub-packages and a null start package.
  const char* start;               // the start package's name
  // Each is stored with a valid digest record, so a false result comes from a file that is missing
  // or has the wrong suffix, not from a failed check.
  std::vector<const char*> files;  // suffixes after the code path
  bool exist;
};

class PackageFilesTest : public PackageStoreTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(PackageFilesTest, NeedTheStartPackageAndTheMainOneUnlessIndependent) {
  // The first character of "" is its terminator, so the condition is false for an empty name.
  const Applet applet = Parse(GetParam().start[0] ? kAppletInfo : kPlainAppletInfo);
  for (const char* file : GetParam().files) StoredEarlier(Stem(applet) + file);
  const Json start = GetParam().start[0] ? PackageStore::FindPackageByName(applet, GetParam().start)
                                         : Json();
  EXPECT_EQ(PackageStore::PackageFilesExist(applet, start), GetParam().exist);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PackageFilesTest,
    ::testing::Values(FilesCase{"plain_packed_present", "", {".vkpkgz"}, true},
                      FilesCase{"plain_zip_is_not_the_packed_file", "", {".vkpkg"}, false},
                      FilesCase{"sub_and_main", "sub", {"_sub.vkpkgz", ".vkpkg"}, true},
                      FilesCase{"sub_without_main", "sub", {"_sub.vkpkgz"}, false},
                      FilesCase{"sub_in_the_wrong_form", "sub", {"_sub.vkpkg", ".vkpkg"}, false},
                      FilesCase{"independent_alone", "ind", {"_ind.vkpkg"}, true},
                      FilesCase{"main_alone", "__APP__", {".vkpkg"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageStoreTest, CachedAppletIsUsedOnlyWhenItsFilesAreThere) {
  AppletInfoRepository::UpsertModel(kAppletInfo);
  // Used for all three checks, so each call has to replace the verdict left by the one before,
  // also from kUsable back to kMustFetch.
  PackageCacheState state;
  PackageStore::CheckCachedApplet(state);
  EXPECT_EQ(state.applet_state, PackageStore::kMustFetch);
  EXPECT_TRUE(AppletInfoRepository::GetModel("vtapp1").fileMd5.isEmpty()) << "stale row dropped";

  // Stored again because the check above removed the row.
  AppletInfoRepository::UpsertModel(kAppletInfo);
  const Applet applet = Parse(kAppletInfo);
  // The entry page lies in the main package, so this one file is enough.
  StoredEarlier(Stem(applet) + ".vkpkg");
  PackageStore::CheckCachedApplet(state);
  EXPECT_EQ(state.applet_state, PackageStore::kUsable);
  EXPECT_TRUE(VelTorService::GetInstance().has_applet_);
  EXPECT_EQ(VelTorService::GetInstance().applet_.fileMd5, "m5");

  // A qr_code forces a fetch although the row and the file are in order; neither is at fault, so
  // the row is kept.
  scope_.Config().settings_["qr_code"] = "qr-text";
  PackageStore::CheckCachedApplet(state);
  EXPECT_EQ(state.applet_state, PackageStore::kMustFetch);
  EXPECT_FALSE(AppletInfoRepository::GetModel("vtapp1").fileMd5.isEmpty()) << "the row stays";
}

TEST_F(PackageStoreTest, StoredInfoWithoutPackageSourceIsDropped) {
  AppletInfoRepository::UpsertModel(R"({"data": {"appId": "vtapp1"}})");
  PackageCacheState state;
  PackageStore::CheckCachedApplet(state);
  EXPECT_EQ(state.applet_state, PackageStore::kMustFetch);
  AppletInfoRepository::UpsertModel(R"({"data": {"appId": "other"}})");
  // With no app id there is nothing to look up, and the stored row of "other" must not be taken
  // instead.
  scope_.Config().app_id_.clear();
  PackageStore::CheckCachedApplet(state);
  EXPECT_EQ(state.applet_state, PackageStore::kMustFetch);
}

// Goes through three states in turn: no row, a row without its file, and both. Only the last is
// usable and fills the service's framework_.
TEST_F(PackageStoreTest, CachedBaseLibraryNeedsItsPackageFile) {
  PackageCacheState state;
  PackageStore::CheckCachedBaseLibrary(state);
  EXPECT_EQ(state.framework_state, PackageStore::kMustFetch);

  BaseLibraryRepository::UpsertModel({"d0", "1.0.5", "d", 2});
  PackageStore::CheckCachedBaseLibrary(state);
  EXPECT_EQ(state.framework_state, PackageStore::kMustFetch);
  EXPECT_TRUE(BaseLibraryRepository::GetModelById("d0").version.isEmpty()) << "row dropped";

  // The failed check dropped the row, so it is needed again. Version and type must equal those in
  // the path below, or the check would look for another file.
  BaseLibraryRepository::UpsertModel({"d0", "1.0.5", "d", 2});
  StoredEarlier(PathUtil::FrameworkPackagePath("d0", "1.0.5", 2));
  PackageStore::CheckCachedBaseLibrary(state);
  EXPECT_EQ(state.framework_state, PackageStore::kUsable);
  EXPECT_EQ(VelTorService::GetInstance().framework_.version, "1.0.5");
  EXPECT_EQ(VelTorService::GetInstance().framework_.pkg_file_type, 2);
}

// A stored package that is not as it was stored, or that no record describes, is not used:
// it is removed (so that it is fetched again) and the cached applet or base library with it.
struct DamageCase {
  const char* name;
  // Gets the path of a package that is already stored and recorded.
  void (*damage)(const QString& path);
};

class DamagedPackageTest : public PackageStoreTest, public ::testing::WithParamInterface<DamageCase> {};

// Both packages get the same damage, so one run covers the applet check and the base library
// check.
TEST_P(DamagedPackageTest, IsRemovedAndTheStartFetchesAgain) {
  AppletInfoRepository::UpsertModel(kPlainAppletInfo);
  const Applet applet = Parse(kPlainAppletInfo);
  const QString package = Stem(applet) + ".vkpkgz";
  // 4096 bytes leave room for the cases below, which write at offset 2000 or cut to 1000.
  StoredEarlier(package, QByteArray(4096, 'p'));
  BaseLibraryRepository::UpsertModel({"d0", "1.0.5", "d", 2});
  const QString framework = PathUtil::FrameworkPackagePath("d0", "1.0.5", 2);
  StoredEarlier(framework, QByteArray(4096, 'f'));
  // Comes after StoredEarlier, so the record still describes the undamaged bytes.
  GetParam().damage(package);
  GetParam().damage(framework);

  PackageCacheState state;
  PackageStore::CheckCachedApplet(state);
  PackageStore::CheckCachedBaseLibrary(state);
  EXPECT_EQ(state.applet_state, PackageStore::kMustFetch);
  EXPECT_EQ(state.framework_state, PackageStore::kMustFetch);
  // exists is true for a folder too, so this also proves that the folder put in the file's place
  // is gone.
  EXPECT_FALSE(QFileInfo::exists(package));
  EXPECT_FALSE(QFileInfo::exists(framework));
  EXPECT_TRUE(AppletInfoRepository::GetModel("vtapp1").fileMd5.isEmpty());
  EXPECT_TRUE(BaseLibraryRepository::GetModelById("d0").version.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedPackageTest,
    ::testing::Values(DamageCase{"bytes_changed",
                                 [](const QString& path) {
                                   QFile file(path);
                                   // ReadWrite keeps the content, where WriteOnly would empty the
                                   // file. One byte changes and the size stays 4096, so comparing
                                   // sizes can't find it; the digest can.
                                   ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                                   file.seek(2000);
                                   file.write("X");
                                 }},
                      DamageCase{"cut_short", [](const QString& path) { ASSERT_TRUE(QFile(path).resize(1000)); }},
                      DamageCase{"emptied", [](const QString& path) { ASSERT_TRUE(QFile(path).resize(0)); }},
                      DamageCase{"a_folder_in_its_place",
                                 [](const QString& path) {
                                   // The file must go first, as a folder can't be made under a
                                   // name in use. The inner folder makes it non-empty, so removing
                                   // it takes a recursive delete.
                                   ASSERT_TRUE(QFile::remove(path));
                                   ASSERT_TRUE(QDir().mkpath(path + "/inside"));
                                 }},
                      DamageCase{"no_record",
                                 [](const QString& path) {
                                   // Leaves the file itself intact: a package without a digest
                                   // record is refused even when its bytes are right.
                                   const QString root = VelTorService::GetInstance().GetConfig().data_root_;
                                   SettingsRepository::DeleteByAppstore(
                                       "d0", "package_digest:" + QDir(root).relativeFilePath(path));
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The tests write to the repositories from SetUp on, so they are started through RunWithDatabase
// instead of gtest's stock main.
int main(int argc, char** argv) { return veltor_test::RunWithDatabase(argc, argv); }
