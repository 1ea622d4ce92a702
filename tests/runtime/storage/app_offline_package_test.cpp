// Offline installs from archives the host hands over: what succeeds, what is unavailable,
// what is broken, and what each leaves on disk.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/path_util.h"
#include "log_capture.h"
#include "package_fixtures.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/app_offline_package.h"
#include "storage/applet_info_repository.h"
#include "storage/base_library_repository.h"
#include "storage/database_manager.h"
#include "storage/package_passwords.h"
#include "storage/package_reader.h"
#include "storage/package_store.h"
#include "storage/proxy_method_requester.h"
#include "storage_test_env.h"
#include "zip_package_writer.h"
#include "zstd_file.h"

namespace {

namespace fs = std::filesystem;
namespace packer = com::quandrel::veltor::packer;
using namespace com::quandrel::veltor::manager;
using com::quandrel::veltor::domain::Applet;
using com::quandrel::veltor::domain::BaseLibrary;
using com::quandrel::veltor::service::AppletInfoRepository;
using com::quandrel::veltor::service::BaseLibraryRepository;
using com::quandrel::veltor::service::DatabaseManager;
using com::quandrel::veltor::service::PackageStore;
using com::quandrel::veltor::util::PackageReader;
using com::quandrel::veltor::util::PathUtil;
using Json = nlohmann::json;

std::string S(const QString& text) { return text.toStdString(); }

// Answers every proxy request at once with a fixed answer.
class FakeProxy : public ProxyMethodRequester {
 public:
  // Calls back before returning, so an install has run to its end when the request returns and the
  // tests read the results without waiting.
  void RequestProxyMethod(const std::string& method, const Json& params, Callback callback) override {
    methods.push_back(method);
    last_params = params;
    callback(answer);
  }
  Json answer = Json::object();
  std::vector<std::string> methods;
  Json last_params;
};

// Whether anything besides target itself carries its name as a prefix (a temporary file
// that outlived its install).
bool HasFilesBeside(const std::string& target) {
  const fs::path path(target);
  // A missing folder holds no leftovers, and iterating over it would throw.
  if (!fs::exists(path.parent_path())) return false;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 matches only at the start of the name: for a target "a", the file
    // "a.tmp" counts and "b.a" does not.
    if (name != path.filename().string() && name.rfind(path.filename().string(), 0) == 0) return true;
  }
  return false;
}

std::string Sha256(const std::string& bytes) {
  // Lower-case hex, the form the descriptions carry in vkpkgSha256.
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Each test builds a host archive, lets the proxy answer with its path and starts the install,
// then checks the signals received, the files on disk and the stored record. The archive is the
// real thing, made with the packer's own writers.
class OfflinePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records live in a database that outlasts the single test, so whatever an earlier install
    // stored has to go first.
    BaseLibraryRepository::DeleteModelById("d0");
    AppletInfoRepository::Delete("vtapp1");
    // The handlers just collect, so a test can check that a signal came exactly once as well as
    // what it brought.
    QObject::connect(&offline_, &AppOfflinePackage::OfflineBaseLibraryDone,
                     [this](OfflineCallbackType type, const BaseLibrary& record) {
                       base_results_.push_back({type, record});
                     });
    QObject::connect(&offline_, &AppOfflinePackage::OfflineAppletDone,
                     [this](OfflineCallbackType type, const Applet& applet) {
                       applet_results_.push_back({type, applet});
                     });
  }

  fs::path Work() const { return fs::path(S(work_.path())); }

  // A zip archive of the entries (name -> bytes), encrypted when a password is given.
  std::string Zip(const veltor_test::Tree& entries, const std::string& password) {
    // The counter gives each archive its own folder. Tests nest one archive in another, and with a
    // shared folder the entries of both would mix.
    const fs::path folder = Work() / ("zip" + std::to_string(++counter_));
    veltor_test::WriteTree(folder, entries);
    std::vector<packer::PackageFile> files;
    std::string error;
    // EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void.
    EXPECT_TRUE(packer::ListPackageFiles(folder, &files, &error));
    const std::string path = folder.string() + ".zip";
    EXPECT_TRUE(packer::WriteZipPackage(files, path, password, &error)) << error;
    return veltor_test::ReadFile(path);
  }

  // A packed package of the tree, and the same compressed with zstd.
  std::pair<std::string, std::string> Packed(const veltor_test::Tree& tree) {
    // Separate folders here too, with the same counter as Zip.
    const fs::path folder = Work() / ("packed" + std::to_string(++counter_));
    veltor_test::WriteTree(folder, tree);
    std::vector<packer::PackageFile> files;
    std::string error;
    EXPECT_TRUE(packer::ListPackageFiles(folder, &files, &error));
    const std::string plain = folder.string() + ".vkpkgz";
    EXPECT_TRUE(packer::WritePackedPackage(files, plain, &error)) << error;
    EXPECT_TRUE(packer::CompressFileZstd(plain, plain + ".z", &error)) << error;
    // The second of the pair goes into the host's archive and is what the digest is taken of; the
    // first is what must be on disk after the install.
    return {veltor_test::ReadFile(plain), veltor_test::ReadFile(plain + ".z")};
  }

  // Writes the host's archive and makes the proxy answer with its path.
  void Offer(const std::string& archive_bytes) {
    const fs::path path = Work() / ("offer" + std::to_string(++counter_) + ".zip");
    veltor_test::WriteFile(path, archive_bytes);
    // Takes effect with the next request, as the proxy reads its answer at that moment.
    proxy_.answer = {{"path", path.string()}};
  }

  std::string BaseFolder() const { return S(PathUtil::DataPath("d0")); }
  // The applet's code folder, named without creating it.
  std::string CodeFolder() const { return S(scope_.Root()) + "/d0/code/ident"; }

  // Members are built in this order and destroyed in reverse, so the storage root is in place
  // before offline_ exists and stays until it is gone.
  veltor_test::StorageConfigScope scope_;
  QTemporaryDir work_;
  FakeProxy proxy_;
  // Gets the address of proxy_, which therefore has to be declared before it.
  AppOfflinePackage offline_{nullptr, &proxy_};
  std::vector<std::pair<OfflineCallbackType, BaseLibrary>> base_results_;
  std::vector<std::pair<OfflineCallbackType, Applet>> applet_results_;
  int counter_ = 0;
};

// ---- base library

const veltor_test::Tree kFramework = {{"script/service.js", "service();"}};

// The source members decide the kind of package: with vkpkgUrl the tests get file type 2, with
// fileUrl file type 1.
Json FrameworkJson(const Json& source) {
  Json data = {{"version", "1.0.5"}, {"desc", "offline"}};
  // Adds the source members next to the fixed ones and replaces those of the same name.
  data.update(source);
  return {{"data", data}};
}

TEST_F(OfflinePackageTest, PackedBaseLibraryIsDecompressedVerifiedAndRecorded) {
  const auto [plain, compressed] = Packed(kFramework);
  // The digest covers the compressed file, as it lies in the archive, and not the decompressed
  // package.
  Offer(Zip({{"framework.json", FrameworkJson({{"vkpkgUrl", "u"}, {"vkpkgSha256", Sha256(compressed)}}).dump()},
             {"framework.vkpkg.z", compressed}},
            com::quandrel::veltor::util::OfflineBaseLibraryPassword()));
  offline_.GetOfflineBaseLibrary();

  EXPECT_EQ(proxy_.methods, std::vector<std::string>{"offline_basic"});
  EXPECT_EQ(proxy_.last_params, Json::object());
  ASSERT_EQ(base_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineSucceeded);
  EXPECT_EQ(base_results_[0].second.appstore, "d0");
  EXPECT_EQ(base_results_[0].second.version, "1.0.5");
  EXPECT_EQ(base_results_[0].second.pkg_file_type, 2);
  const QString target = PathUtil::FrameworkPackagePath("d0", "1.0.5", 2);
  // Compares with the decompressed bytes. Inside EXPECT_TRUE a mismatch does not print the binary
  // content.
  EXPECT_TRUE(veltor_test::ReadFile(S(target)) == plain);
  // The description and the compressed file are needed during the install only and must not stay
  // in the data folder.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(BaseFolder()) + "/framework.json"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(BaseFolder()) + "/framework.vkpkg.z"));
  EXPECT_EQ(BaseLibraryRepository::GetModelById("d0").desc, "offline");
}

TEST_F(OfflinePackageTest, ZipBaseLibraryIsMovedIntoPlace) {
  // The package has a password of its own, unlike the archive around it. It must arrive byte for
  // byte, so the install moves it without unpacking it.
  const std::string zip_package = Zip({{"script/service.js", "service();"}}, "pw");
  Offer(Zip({{"framework.json", FrameworkJson({{"fileUrl", "u"}, {"fileMd5", "m"}}).dump()},
             {"framework.zip", zip_package}},
            com::quandrel::veltor::util::OfflineBaseLibraryPassword()));
  offline_.GetOfflineBaseLibrary();
  ASSERT_EQ(base_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineSucceeded);
  EXPECT_EQ(base_results_[0].second.pkg_file_type, 1);
  EXPECT_TRUE(veltor_test::ReadFile(S(PathUtil::FrameworkPackagePath("d0", "1.0.5", 1))) == zip_package);
  // Moved and not copied, so nothing is left under the name it had in the archive.
  EXPECT_FALSE(fs::exists(BaseFolder() + "/framework.zip"));
}

struct UnusableAnswer {
  const char* name;
  Json answer;
};

// The fixture is no TestWithParam, so the parameter access is added by a second base class.
class UnavailableOfflineTest : public OfflinePackageTest,
                               public ::testing::WithParamInterface<UnusableAnswer> {};

TEST_P(UnavailableOfflineTest, EndsAsUnavailableForBothKinds) {
  proxy_.answer = GetParam().answer;
  // One answer serves both requests, since the base library and the applet read the path in the
  // same way.
  offline_.GetOfflineBaseLibrary();
  offline_.GetOfflineAppletInfo();
  ASSERT_EQ(base_results_.size(), 1u);
  ASSERT_EQ(applet_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineUnavailable);
  // An unavailable package comes with an empty record, so a receiver has to look at the type
  // before using it.
  EXPECT_TRUE(base_results_[0].second.version.isEmpty());
  EXPECT_EQ(applet_results_[0].first, kOfflineUnavailable);
  EXPECT_TRUE(applet_results_[0].second.appId.isEmpty());
  // Nothing was unpacked, and not even the folder was made.
  EXPECT_FALSE(fs::exists(BaseFolder()));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnavailableOfflineTest,
    ::testing::Values(UnusableAnswer{"null", nullptr}, UnusableAnswer{"empty_object", Json::object()},
                      UnusableAnswer{"empty_array", Json::array()},
                      UnusableAnswer{"path_not_text", {{"path", 5}}},
                      UnusableAnswer{"path_missing", {{"file", "/x"}}},
                      UnusableAnswer{"no_such_file", {{"path", "/nonexistent/offline.zip"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfflinePackageTest, ArchiveWithAnotherPasswordIsUnavailable) {
  // The entry itself is plain; the wrong password alone has to stop it.
  Offer(Zip({{"framework.json", "{}"}}, "another password"));
  LogCapture capture;
  offline_.GetOfflineBaseLibrary();
  ASSERT_EQ(base_results_.size(), 1u);
  // An archive that cannot be opened counts as unavailable, like a missing one. Broken is kept for
  // archives that open but cannot be installed.
  EXPECT_EQ(base_results_[0].first, kOfflineUnavailable);
  EXPECT_TRUE(capture.Contains("error|GetOfflineBasicLibrary unzip err"));
}

TEST_F(OfflinePackageTest, WithoutAProxyRequestsEndAsUnanswered) {
  // A null proxy is allowed: the request ends at once with a signal instead of leaving the
  // receiver waiting.
  AppOfflinePackage alone(nullptr, nullptr);
  int done = 0;
  // Adds 1 for the unavailable type alone, so a final 1 means that it came exactly once.
  QObject::connect(&alone, &AppOfflinePackage::OfflineAppletDone,
                   [&done](OfflineCallbackType type, const Applet&) { done += type == kOfflineUnavailable; });
  alone.GetOfflineAppletInfo();
  EXPECT_EQ(done, 1);
}

// The entries are built by a function and not stored, because the compressed bytes exist only
// after the fixture has packed them. Lambdas without captures convert to this function pointer.
struct BrokenBase {
  const char* name;
  // Builds the archive entries from the packed framework (plain bytes, compressed bytes).
  veltor_test::Tree (*entries)(const std::string& compressed);
};

class BrokenBaseLibraryTest : public OfflinePackageTest,
                              public ::testing::WithParamInterface<BrokenBase> {};

TEST_P(BrokenBaseLibraryTest, EndsAsBrokenAndCleansUp) {
  const auto [plain, compressed] = Packed(kFramework);
  const std::string target = S(PathUtil::FrameworkPackagePath("d0", "1.0.5", 2));
  // Stands at the very path the offered version 1.0.5 would take, so an install that wrote there
  // before its checks were done would destroy it.
  veltor_test::WriteFile(target, "installed earlier");
  Offer(Zip(GetParam().entries(compressed), com::quandrel::veltor::util::OfflineBaseLibraryPassword()));
  offline_.GetOfflineBaseLibrary();
  ASSERT_EQ(base_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineBroken);
  // A broken base library is reported with an empty record, even where the description could be
  // read.
  EXPECT_TRUE(base_results_[0].second.version.isEmpty());
  for (const char* name : {"/framework.json", "/framework.vkpkg.z"}) {
    EXPECT_FALSE(fs::exists(BaseFolder() + name)) << name;
  }
  // A temporary file next to the target would carry the target's name as its beginning.
  EXPECT_FALSE(HasFilesBeside(target));
  EXPECT_EQ(veltor_test::ReadFile(target), "installed earlier") << "a failed install keeps the package in place";
  // The record must not name a version whose package was never put in place.
  EXPECT_TRUE(BaseLibraryRepository::GetModelById("d0").version.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, BrokenBaseLibraryTest,
    ::testing::Values(
        BrokenBase{"description_not_json",
                   [](const std::string& c) {
                     // The package itself is intact, so the unreadable description alone makes the
                     // install fail.
                     return veltor_test::Tree{{"framework.json", "{not json"}, {"framework.vkpkg.z", c}};
                   }},
        BrokenBase{"packed_source_but_only_a_zip",
                   [](const std::string&) {
                     // The description asks for a packed package. A zip lying in the archive is
                     // not taken in its place.
                     return veltor_test::Tree{{"framework.json", FrameworkJson({{"vkpkgUrl", "u"}}).dump()},
                                              {"framework.zip", "zip"}};
                   }},
        BrokenBase{"digest_mismatch",
                   [](const std::string& c) {
                     // A well-formed digest, but of the bytes with an "x" added, so it cannot
                     // match the intact package.
                     return veltor_test::Tree{
                         {"framework.json", FrameworkJson({{"vkpkgUrl", "u"}, {"vkpkgSha256", Sha256(c + "x")}}).dump()},
                         {"framework.vkpkg.z", c}};
                   }},
        BrokenBase{"not_a_zstd_frame",
                   [](const std::string& c) {
                     return veltor_test::Tree{
                         {"framework.json", FrameworkJson({{"vkpkgUrl", "u"}, {"vkpkgSha256", Sha256(c)}}).dump()},
                         {"framework.vkpkg.z", "plain bytes"}};
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfflinePackageTest, ZipBaseLibraryThatCannotBeMovedIsBroken) {
  const std::string target = S(PathUtil::FrameworkPackagePath("d0", "1.0.5", 1));
  // Writing a file below the target's path turns the target into a folder that is not empty, and a
  // file cannot be renamed over that.
  veltor_test::WriteFile(target + "/occupied", "a folder stands where the package goes");
  Offer(Zip({{"framework.json", FrameworkJson({{"fileUrl", "u"}}).dump()}, {"framework.zip", "zip"}},
            com::quandrel::veltor::util::OfflineBaseLibraryPassword()));
  offline_.GetOfflineBaseLibrary();
  ASSERT_EQ(base_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineBroken);
  // The move comes before the record: as it failed, nothing is stored.
  EXPECT_TRUE(BaseLibraryRepository::GetModelById("d0").version.isEmpty());
}

// The package in use is replaced in one rename or not at all: a package file that cannot
// be moved into place leaves the installed one as it was.
TEST_F(OfflinePackageTest, ZipBaseLibraryThatCannotBeMovedKeepsTheInstalledOne) {
  const std::string target = S(PathUtil::FrameworkPackagePath("d0", "1.0.5", 1));
  veltor_test::WriteFile(target, "installed earlier");
  // The entry below framework.zip makes that name a folder once unpacked, so there is no package
  // file that could replace the installed one.
  Offer(Zip({{"framework.json", FrameworkJson({{"fileUrl", "u"}}).dump()},
             {"framework.zip/inner", "a folder where the package file should be"}},
            com::quandrel::veltor::util::OfflineBaseLibraryPassword()));
  offline_.GetOfflineBaseLibrary();
  ASSERT_EQ(base_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineBroken);
  EXPECT_EQ(veltor_test::ReadFile(target), "installed earlier");
}

TEST_F(OfflinePackageTest, VersionThatIsNoFileNameIsBroken) {
  // The version becomes part of the package's file name. One with path parts would lead out of the
  // data folder and is refused as broken.
  Offer(Zip({{"framework.json", Json{{"data", {{"version", "../../x"}, {"fileUrl", "u"}}}}.dump()},
             {"framework.zip", "zip"}},
            com::quandrel::veltor::util::OfflineBaseLibraryPassword()));
  offline_.GetOfflineBaseLibrary();
  ASSERT_EQ(base_results_.size(), 1u);
  EXPECT_EQ(base_results_[0].first, kOfflineBroken);
}

// ---- applets

Json AppletJson(const Json& packages, int project_type = 0) {
  // The extra braces make sourceFile an array with one object. Its fileMd5 "m5" is the value the
  // tests later look for in the stored record, where an empty one means that nothing was stored.
  return {{"hashcode", "h"},
          {"data",
           {{"appId", "vtapp1"},
            {"version", "1.0"},
            {"projectType", project_type},
            {"customData", {{"sourceFile", {{{"fileMd5", "m5"}, {"packages", packages}}}}}}}}};
}

class OfflineAppletTest : public OfflinePackageTest {
 protected:
  // Two archives in one: the outer holds the description and an inner zip with the packages. The
  // outer password depends on the app id, while the inner zip has none.
  std::string Outer(const Json& info, const veltor_test::Tree& inner) {
    return Zip({{"miniprogram.json", info.dump()}, {"miniprogram.zip", Zip(inner, "")}},
               com::quandrel::veltor::util::OfflineAppletPassword("vtapp1"));
  }
  // Parses the same description as the install does, so a test can ask for the paths that belong
  // to it.
  Applet Parsed(const Json& info) {
    Applet applet;
    Applet::FromJson(info, applet);
    return applet;
  }
};

TEST_F(OfflineAppletTest, PackagesAreInstalledAndTheInformationStored) {
  const auto [plain, compressed] = Packed({{"sub/page.html", "sub"}});
  const std::string main_zip = Zip({{"pages/index.html", "index"}}, "pw");
  // One package is a zip and one is packed, and the list ends with a null. The install still
  // succeeds, so an entry that is no object is passed over.
  const Json info = AppletJson({{{"name", "__APP__"}, {"fileUrl", "u"}, {"fileMd5", "m"}},
                                {{"name", "sub"}, {"vkpkgUrl", "u"}, {"vkpkgSha256", Sha256(compressed)}},
                                nullptr});
  // The packages lie in the inner archive under their names from the list, with the ending that
  // fits their kind.
  Offer(Outer(info, {{"__APP__.zip", main_zip}, {"sub.vkpkg.z", compressed}}));
  offline_.GetOfflineAppletInfo();

  EXPECT_EQ(proxy_.methods, std::vector<std::string>{"offline_applet"});
  ASSERT_EQ(applet_results_.size(), 1u);
  EXPECT_EQ(applet_results_[0].first, kOfflineSucceeded);
  const Applet& applet = applet_results_[0].second;
  EXPECT_EQ(applet.appId, "vtapp1");
  EXPECT_EQ(applet.appstore, "d0");
  // The zip arrives as it was, while the packed package on the next line arrives decompressed.
  EXPECT_TRUE(veltor_test::ReadFile(S(PackageStore::PackageFilePath(applet, "__APP__"))) == main_zip);
  EXPECT_TRUE(veltor_test::ReadFile(S(PackageStore::PackageFilePath(applet, "sub"))) == plain);
  // Comes from sourceFile in the description, which shows that the record was stored and can be
  // read back.
  EXPECT_EQ(AppletInfoRepository::GetModel("vtapp1").fileMd5, "m5");
  EXPECT_FALSE(fs::exists(CodeFolder() + "/miniprogram.json"));
  EXPECT_FALSE(fs::exists(CodeFolder() + "/miniprogram.zip"));
}

TEST_F(OfflineAppletTest, WebPageAppletMovesItsSingleArchive) {
  // Project type 3 has no package list; its content is the one app.zip.
  const Json info = AppletJson(Json::array(), 3);
  Offer(Outer(info, {{"app.zip", "web content"}}));
  offline_.GetOfflineAppletInfo();
  ASSERT_EQ(applet_results_.size(), 1u);
  EXPECT_EQ(applet_results_[0].first, kOfflineSucceeded);
  // The target is a file beside the code folder, named like the folder with an ending added, and
  // not a file inside it.
  EXPECT_EQ(veltor_test::ReadFile(S(PathUtil::AppletCodeDir(Parsed(info))) + ".vkpkg"), "web content");
}

struct BrokenApplet {
  const char* name;
  Json info;                  // miniprogram.json (null: a text that is no JSON)
  veltor_test::Tree inner;    // miniprogram.zip entries (empty: not a zip at all)
};

class BrokenAppletTest : public OfflineAppletTest, public ::testing::WithParamInterface<BrokenApplet> {};

// Covers failures at each stage: reading the description, opening the inner archive and installing
// its packages. In each case the unpacked files must be gone and no record may be stored.
TEST_P(BrokenAppletTest, EndsAsBrokenAndCleansUp) {
  const Json& info = GetParam().info;
  // Dumping a null would give the text "null", which is valid JSON, so the broken description is
  // written out here.
  const std::string description = info.is_null() ? "{broken" : info.dump();
  const std::string inner = GetParam().inner.empty() ? "not a zip" : Zip(GetParam().inner, "");
  Offer(Zip({{"miniprogram.json", description}, {"miniprogram.zip", inner}},
            com::quandrel::veltor::util::OfflineAppletPassword("vtapp1")));
  offline_.GetOfflineAppletInfo();
  ASSERT_EQ(applet_results_.size(), 1u);
  EXPECT_EQ(applet_results_[0].first, kOfflineBroken);
  EXPECT_FALSE(fs::exists(CodeFolder() + "/miniprogram.json"));
  EXPECT_FALSE(fs::exists(CodeFolder() + "/miniprogram.zip"));
  // SetUp deleted the record, so an empty value means that the failed install did not store one.
  EXPECT_TRUE(AppletInfoRepository::GetModel("vtapp1").fileMd5.isEmpty());
  if (!info.is_null()) {  // package targets lie inside the code folder a failure removes
    EXPECT_FALSE(fs::exists(S(PackageStore::PackageFilePath(Parsed(info), "__APP__"))));
  }
}

// With the second package missing, the first may be in place already and has to be removed again.
// In the case with the path in its name, a file of that name is offered too, so the name is the
// reason for the failure and not a missing file. The web applet has an inner archive, but without
// the app.zip it needs.
INSTANTIATE_TEST_SUITE_P(
    Archives, BrokenAppletTest,
    ::testing::Values(
        BrokenApplet{"description_not_json", nullptr, {{"__APP__.zip", "z"}}},
        BrokenApplet{"inner_archive_not_a_zip", AppletJson({{{"name", "__APP__"}}}), {}},
        BrokenApplet{"second_package_missing",
                     AppletJson({{{"name", "__APP__"}}, {{"name", "sub"}}}),
                     {{"__APP__.zip", "z"}}},
        BrokenApplet{"package_name_leaves_the_folder",
                     AppletJson({{{"name", "../../evil"}}}),
                     {{"../../evil.zip", "z"}, {"__APP__.zip", "z"}}},
        BrokenApplet{"web_applet_without_its_archive", AppletJson(Json::array(), 3),
                     {{"other.txt", "x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfflineAppletTest, FailedInstallRemovesTheCodeFolderAndReportsTheParsedRecord) {
  // Two packages are listed and one is offered, so the install fails after the description was
  // read in full.
  const Json info = AppletJson({{{"name", "__APP__"}}, {{"name", "sub"}}});
  Offer(Outer(info, {{"__APP__.zip", "main"}}));
  offline_.GetOfflineAppletInfo();
  ASSERT_EQ(applet_results_.size(), 1u);
  EXPECT_EQ(applet_results_[0].first, kOfflineBroken);
  // Differs from the base library, which reports an empty record in the same situation.
  EXPECT_EQ(applet_results_[0].second.appId, "vtapp1") << "the parsed record comes with it";
  // The whole folder goes, not just the unpacked files, so no half-installed applet stays behind.
  EXPECT_FALSE(fs::exists(CodeFolder()));
}

}  // namespace

// Takes the place of gtest's own main, because the repositories used above need their database for
// the whole run.
int main(int argc, char** argv) { return veltor_test::RunWithDatabase(argc, argv); }
