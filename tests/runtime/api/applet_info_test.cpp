// Applet information and the applet's packages, logo and menu icons against the stand-in
// platform server: fresh and cached starts, sub-packages and their completion, failures
// mapped to their records, and the order of requests of a whole launch.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "app/path_util.h"
#include "fake_open_api_link.h"
#include "open_api_fixture.h"
#include "storage/applet_info_repository.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using service::AppletInfoRepository;
using service::PackageStore;

// Encodes a solid red image of the given size as PNG in memory. The logo tests read the stored
// file back as a QImage and judge it by its size, so the colour has no part in any check. The
// buffer has to be open for writing before save() can put the encoded bytes into it.
QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Fixture for the applet tests. A test publishes a description to the server, builds the record a
// start would know with Requested(), and runs Launch(), which waits for either the done or the
// failed signal. After that it checks the signal's arguments, the server's request log, the files
// on disk and the stored record.
class AppletTest : public OpenApiFixture {
 protected:
  // The base SetUp comes first because api_ and Config() are used right after it. VelTorService is
  // a singleton, so its cache state, applet and has_applet_ flag would otherwise carry over from
  // the previous test. The folders and the stored record of app1 go for the same reason: several
  // tests assert that a file or a record is absent.
  void SetUp() override {
    OpenApiFixture::SetUp();
    link_ = std::make_shared<FakeOpenApiLink>();
    api_->SetLink(link_);
    Config().app_id_ = "app1";
    auto& context = service::VelTorService::GetInstance();
    context.cache_state_ = std::make_unique<service::PackageCacheState>();
    context.applet_ = domain::Applet{};
    context.has_applet_ = false;
    QDir(util::PathUtil::DataRoot() + "/" + Config().domain_md5_).removeRecursively();
    QDir(VeltorOpenApi::MenuIconDir()).removeRecursively();
    AppletInfoRepository::Delete("app1");
  }

  // Takes the fields by value so that the command name and a default appId can be added without
  // touching the caller's json. The returned reply is what Requested() parses, which lets a test
  // compute package paths or start from a cached description.
  static json Publish(json fields) {
    fields["cmd"] = "applet";
    if (!fields.contains("appId")) fields["appId"] = "app1";
    return server_->Command(fields)["reply"];
  }
  // The bytes travel inside a JSON command, and a JSON string cannot hold arbitrary binary data
  // such as a PNG, hence the base64.
  static void ServeFile(const std::string& path, const QByteArray& bytes) {
    server_->Command({{"cmd", "file"}, {"path", path}, {"data_b64", bytes.toBase64().toStdString()}});
  }

  // The record a start knows: the id and the domain hash only, or a cached description.
  static domain::Applet Requested(const json& cached_reply = nullptr) {
    // The id and the domain hash are set before the reply is parsed on top of them. With the
    // default null the record has no version and no hashcode, which is how the fresh starts below
    // begin.
    domain::Applet applet;
    applet.appId = "app1";
    applet.appstore = Config().domain_md5_;
    if (!cached_reply.is_null()) domain::Applet::FromJson(cached_reply, applet);
    return applet;
  }
  // Has to run before Launch(), which is when the state matters. The value sits in the cache state
  // that SetUp replaces, so a cached start does not leak into the next test.
  static void StartFromCache(bool cached) {
    service::VelTorService::GetInstance().cache_state_->applet_state = cached ? 2 : 1;
  }

  // Asks for the applet information and waits for the one outcome.
  void Launch(const domain::Applet& requested, bool offline_failed = false) {
    AwaitOutcome(&VeltorOpenApi::DownloadAppletDone, [&] { api_->GetAppletInfo(requested, offline_failed); });
  }
  // Reads the first done signal, so a test asserts that one arrived before calling this. The first
  // argument is the applet record.
  domain::Applet DoneApplet() const { return done_->at(0).at(0).value<domain::Applet>(); }
  // The second argument of the same signal tells whether the background check found a newer
  // description than the one the start used.
  bool DoneHasNewVersion() const { return done_->at(0).at(1).toBool(); }

  // Two names matter in this folder: logo.png is the logo in use, and logo_<sequence>.png is a
  // later one waiting to be promoted.
  static QString LogoFile(const QString& name) { return util::PathUtil::MakeAppletCodeDir() + "/" + name; }
  // The first gray-release request of the test, with its JSON body, headers and the server's
  // verdict on it.
  static json GrayRelease() { return Requests("gray-release", 1).at(0); }
  // Paths of the logged requests to one endpoint, repeats included, so comparing the list also
  // catches a file that was fetched twice.
  static QStringList Paths(const char* endpoint) {
    QStringList paths;
    for (const auto& entry : Requests(endpoint)) paths << QString::fromStdString(entry["path"]);
    return paths;
  }

  // The host's side of the link, shared with api_. Tests script its answers before a launch and
  // afterwards read which requests and update notices reached it.
  std::shared_ptr<FakeOpenApiLink> link_;
};

// ---- fresh start

TEST_F(AppletTest, FreshStartStoresTheDescriptionAndFetchesPackageLogoAndIcons) {
  // The logo has to be a real image because its size is checked after decoding. The icons are
  // plain text, since they are stored byte for byte and compared as such.
  ServeFile("/files/logo.png", Png(64, 64));
  ServeFile("/icons/a.png", "light");
  ServeFile("/icons/a-d.png", "dark");
  Publish({{"version", "1.0.0"}, {"groupId", "org-1"}, {"logo", "/files/logo.png"},
           {"menu", {{{"image", "/icons/a.png"}, {"darkImage", "/icons/a-d.png"}}}},
           {"packages", {{{"name", "__APP__"}, {"text", "main package"}}}}});
  // Created before the launch because the logo may arrive before or after the launch completes. A
  // spy made later could miss the signal.
  QSignalSpy logo(api_.get(), &VeltorOpenApi::DownloadAppletLogoDone);
  Launch(Requested());
  // The streamed failure text is evaluated only when the assertion fails, so it does no harm on a
  // successful launch that has no failure to read.
  ASSERT_EQ(done_->count(), 1) << Failure().message.toStdString();
  const auto applet = DoneApplet();
  EXPECT_FALSE(DoneHasNewVersion());
  EXPECT_EQ(applet.appId, "app1");
  EXPECT_EQ(applet.appstore, Config().domain_md5_);
  // No waiting here: by the time the done signal is out, the main package must already be under
  // its final name and the record stored.
  EXPECT_EQ(ReadFile(PackageStore::PackageFilePath(applet, "__APP__")), "main package");
  EXPECT_EQ(AppletInfoRepository::GetModel("app1").version, "1.0.0");

  const auto request = GrayRelease();
  EXPECT_EQ(request["verdict"], "ok");
  EXPECT_EQ(request["json"]["appId"], "app1");
  // JSON arrays compare in order, so this fixes the sequence of the entries as well as their
  // values.
  EXPECT_EQ(request["json"]["confList"], json::parse(R"([{"key":"netType","value":"wifi"},
                                                         {"key":"dRunTimeVer","value":"1.7.3"}])"));
  // A fresh start has no earlier description, so there is no hashcode to send for comparison.
  EXPECT_EQ(Header(request, "hashcode"), "<absent>");
  EXPECT_NE(Header(request, "zeb-device-id"), "<absent>");
  // The group id belongs on package downloads and not on the logo or icons. The loop looks at the
  // file requests logged up to this point; the package path prefix /files/app1/ tells the two
  // kinds apart.
  for (const auto& file : Requests("file")) {
    const bool package = QString::fromStdString(file["path"]).startsWith("/files/app1/");
    EXPECT_EQ(Header(file, "organid"), package ? "org-1" : "<absent>") << file["path"];
  }

  // wait() reacts to signals that come after it is called, so a logo that has already arrived must
  // be recognised by the count first.
  ASSERT_TRUE(logo.count() > 0 || logo.wait(kWaitMs));
  EXPECT_EQ(logo[0][0].toString(), "app1");
  // A missing or undecodable file gives a null image of size 0 x 0 and fails here too. At 64 x 64
  // the logo is small enough to be kept unscaled.
  EXPECT_TRUE(QImage(LogoFile("logo.png")).size() == QSize(64, 64));
  const QString icons = VeltorOpenApi::MenuIconDir();
  // The icons are polled for on disk, as the launch's outcome does not wait for them.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(icons + "/a.png") && QFile::exists(icons + "/a-d.png"); },
                              kWaitMs));
  EXPECT_EQ(ReadFile(icons + "/a-d.png"), "dark");
}

struct ConfListCase {
  const char* name;
  const char* user;
  json encrypt_setting;  // null: not set
  // Three states: not set means the host is given no script at all, a JSON null means it is asked
  // and stays silent, and an object is its answer.
  std::optional<json> host_answer;
  json expected_extra;  // entries after netType and dRunTimeVer
};

class ConfList : public AppletTest, public ::testing::WithParamInterface<ConfListCase> {};

// Builds the expected confList from the two fixed entries plus the case's extras and compares it
// with the body of the request that was really sent.
TEST_P(ConfList, CarriesTheUserAndTheHostsCriteria) {
  const auto& c = GetParam();
  Publish({{"version", "1.0.0"}});
  Config().current_user_id_ = c.user;
  // An absent setting is a case of its own, so a null leaves the key out instead of storing a null
  // under it.
  if (!c.encrypt_setting.is_null()) Config().settings_["encrypt_user_id"] = c.encrypt_setting;
  if (c.host_answer) {
    // Turns the JSON null of the silent case into an empty optional, which the link takes as a
    // request without an answer. The short timeout keeps that case from waiting long before the
    // launch goes on without the host's criteria.
    link_->proxy_answers["gray_release"] = *c.host_answer == nullptr ? std::nullopt : c.host_answer;
    link_->timeout_ms = 100;
  }
  Launch(Requested());
  const auto request = GrayRelease();
  EXPECT_EQ(request["verdict"], "ok");
  json expected = json::parse(R"([{"key":"netType","value":"wifi"},{"key":"dRunTimeVer","value":"1.7.3"}])");
  // Extras are appended after the fixed entries because the comparison depends on the order.
  for (const auto& entry : c.expected_extra) expected.push_back(entry);
  EXPECT_EQ(request["json"]["confList"], expected);
  if (c.host_answer) {
    // The host is asked exactly once per launch, and for nothing but gray_release.
    EXPECT_EQ(link_->requested, std::vector<QString>{"gray_release"});
  }
}

// Computed once at start-up and compared with the value in the request, so the check relies on
// EncryptText giving the same result for the same user each time.
const std::string kSealedUser = VeltorOpenApi::EncryptText("u1").toStdString();

// The setting "0" sends the user sealed under encryptedUserId, while "1" or no setting sends it
// plain under xUserId; an empty user adds no entry. From the host's answer {"region": "north",
// "level": 3} only region is expected, since level is not a string. The lambda's names become part
// of the test names, where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfList,
    ::testing::Values(
        ConfListCase{"NoUser", "", nullptr, std::nullopt, json::array()},
        ConfListCase{"PlainUserByDefault", "u1", nullptr, std::nullopt, {{{"key", "xUserId"}, {"value", "u1"}}}},
        ConfListCase{"SealedUserWhenTheSettingIsZero", "u1", "0", std::nullopt,
                     {{{"key", "encryptedUserId"}, {"value", kSealedUser}}}},
        ConfListCase{"PlainUserWhenTheSettingIsOne", "u1", "1", std::nullopt, {{{"key", "xUserId"}, {"value", "u1"}}}},
        ConfListCase{"HostStringMembersOnly", "", nullptr, json{{"region", "north"}, {"level", 3}},
                     {{{"key", "region"}, {"value", "north"}}}},
        ConfListCase{"HostThatNeverAnswers", "", nullptr, json(nullptr), json::array()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sub-packages

const json kSubPackages = {
    {{"name", "__APP__"}, {"pages", {"pages/index/index"}}, {"text", "main"}},
    {{"name", "subA"}, {"pages", {"pages/a/index"}}, {"text", "sub a"}},
    {{"name", "subInd"}, {"pages", {"pages/ind/index"}}, {"independent", true}, {"text", "independent"}},
};

struct StartPageCase {
  const char* name;
  // Goes into the page_path setting. When it is empty, the description's entryPagePath decides the
  // start page.
  const char* page_path;
  QStringList fetched;  // package names, in any order
};

class SubPackages : public AppletTest, public ::testing::WithParamInterface<StartPageCase> {};

// Checks the choice of packages twice: by the names in the server's log, and by the files that
// must all be on disk once the done signal is out. A completion after the first of two arrivals
// would fail the second check.
TEST_P(SubPackages, StartPageDecidesWhatIsFetchedAndTheLastArrivalCompletes) {
  Config().settings_["page_path"] = GetParam().page_path;
  Publish({{"version", "1.0.0"}, {"packages", kSubPackages}, {"entryPagePath", "pages/index/index"}});
  Launch(Requested());
  ASSERT_EQ(done_->count(), 1) << Failure().message.toStdString();
  const auto applet = DoneApplet();
  ASSERT_TRUE(applet.hasSubPackages);
  QStringList fetched;
  // Takes the last path segment and cuts it at its first dot, so a segment that starts with
  // "subA." gives subA. Both lists are sorted because downloads of one launch have no fixed order.
  for (const QString& path : Paths("file")) fetched << path.section('/', -1).section('.', 0, 0);
  fetched.sort();
  QStringList expected = GetParam().fetched;
  expected.sort();
  EXPECT_EQ(fetched, expected);
  for (const QString& name : GetParam().fetched) {
    EXPECT_TRUE(QFile::exists(PackageStore::PackageFilePath(applet, name))) << name.toStdString();
  }
}

// pages/a/index lies in subA, which is not independent and therefore needs __APP__ as well. subInd
// is independent and comes alone; its case also shows that a leading slash in the page path does
// not matter. The empty path falls back to pages/index/index in the main package.
INSTANTIATE_TEST_SUITE_P(Cases, SubPackages,
                         ::testing::Values(StartPageCase{"SubPackagePullsInTheMain", "pages/a/index", {"subA", "__APP__"}},
                                           StartPageCase{"IndependentAlone", "/pages/ind/index", {"subInd"}},
                                           StartPageCase{"EntryPageInTheMain", "", {"__APP__"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The paths come from the parsed reply, but the launch itself starts without a cached description.
// The description is therefore fetched again, and the packages it names are found already in
// place. Their contents "a" and "m" differ from the published texts, and still no download
// follows.
TEST_F(AppletTest, PackagesAlreadyOnDiskCompleteWithoutARequest) {
  Config().settings_["page_path"] = "pages/a/index";
  const json reply = Publish({{"version", "1.0.0"}, {"packages", kSubPackages}});
  const auto applet = Requested(reply);
  StorePackage(PackageStore::PackageFilePath(applet, "subA"), "a");
  StorePackage(PackageStore::PackageFilePath(applet, "__APP__"), "m");
  Launch(Requested());
  ASSERT_EQ(done_->count(), 1);
  EXPECT_TRUE(Paths("file").isEmpty());
}

// A packed package is named by its MD5 as well, so a packed applet with sub-packages is found
// on disk like a zipped one; the description's lazy-loading flag reaches the record.
TEST_F(AppletTest, PackedPackagesOnDiskCompleteWithoutARequestAndKeepTheLazyFlag) {
  // As in the zipped case the start page is in subA, so both subA and __APP__ must be found for
  // the launch to complete.
  Config().settings_["page_path"] = "pages/a/index";
  json packages = kSubPackages;
  // Iterates by reference over a copy, so the shared kSubPackages stays unpacked for the other
  // tests.
  for (json& package : packages) package["packed"] = true;
  const json reply = Publish({{"version", "1.0.0"}, {"lazy", true}, {"packages", packages}});
  const auto applet = Requested(reply);
  // A packed package carries both digests: the MD5 that goes into its file name and the SHA-256 of
  // the packed form.
  EXPECT_FALSE(applet.fileMd5.isEmpty());
  EXPECT_FALSE(applet.vkpkgSha256.isEmpty());
  EXPECT_TRUE(applet.isLazyLoading);
  StorePackage(PackageStore::PackageFilePath(applet, "subA"), "a");
  StorePackage(PackageStore::PackageFilePath(applet, "__APP__"), "m");
  Launch(Requested());
  ASSERT_EQ(done_->count(), 1);
  EXPECT_TRUE(Paths("file").isEmpty());
}

// Calls DownloadApplet directly with a list of packages. Indexes follow kSubPackages: packages[1]
// is subA, the start package, and packages[2] is subInd, the single entry of the list. One file
// request is expected, so neither subA nor __APP__ is fetched along with it.
TEST_F(AppletTest, ExplicitListFetchesButNeverCompletesTheLaunch) {
  const json reply = Publish({{"version", "1.0.0"}, {"packages", kSubPackages}});
  const auto applet = Requested(reply);
  // Spies of its own, because this test bypasses Launch() and expects neither of the two outcomes
  // that Launch() waits for.
  QSignalSpy done(api_.get(), &VeltorOpenApi::DownloadAppletDone);
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  api_->DownloadApplet(util::kExtraErrorSide, applet, applet.packages[1], json::array({applet.packages[2]}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(PackageStore::PackageFilePath(applet, "subInd")); },
                              kWaitMs));
  EXPECT_EQ(Paths("file").size(), 1);
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(failed.count(), 0);
}

// ---- failures of a fresh start

struct FreshFailureCase {
  const char* name;
  json publish;   // null: nothing published for app1
  json rule;      // {match, action} for one request, or null
  util::ExtraErrorType kind;
  util::ErrorCode expected;  // an empty message: any text
};

class FreshFailures : public AppletTest, public ::testing::WithParamInterface<FreshFailureCase> {};

// Publishes, scripts one deviating reply if the case has one, launches and expects exactly the
// case's record. The rule must be in place before the launch sends its first request.
TEST_P(FreshFailures, EndTheLaunchWithTheirRecord) {
  const auto& c = GetParam();
  json reply;
  if (!c.publish.is_null()) reply = Publish(c.publish);
  if (!c.rule.is_null()) server_->Rule(c.rule["match"], c.rule["action"], 1);
  Launch(Requested());
  ExpectFailure(c.kind, c.expected);
  // Without a published description there is no package path to compute, so UnknownApplet ends at
  // the failure check.
  if (!reply.is_null()) {
    // Computed from the published reply even where a rule replaced it on the wire, so it names the
    // place where the package would have landed.
    const QString path = PackageStore::PackageFilePath(Requested(reply), "__APP__");
    // isFile() is also false for an empty path or a folder, which covers versions and names that
    // yield no usable path.
    EXPECT_FALSE(QFileInfo(path).isFile()) << path.toStdString();
  }
}

// For a description that arrived but cannot be used: not JSON, or without an appId. The last
// member is the one read as code; the third is the message, and cases that accept any text leave
// it empty.
const util::ErrorCode kServerData{"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"),
                                  QString::fromUtf8("服务器返回数据异常"), "12002"};
// Shares its first member and its code 12020 with kAppletWrite. Only the texts tell a failed
// digest from a file that could not be opened.
const util::ErrorCode kAppletDigest{"APPLET_MD5_FAIL", QString::fromUtf8("小程序包MD5校验失败"),
                                    QString::fromUtf8("小程序包MD5校验失败"), "12020"};
const util::ErrorCode kAppletWrite{"APPLET_MD5_FAIL", QString::fromUtf8("小程序包打开失败"),
                                   QString::fromUtf8("小程序包打开失败"), "12020"};
// Expected when the version or a package name would lead out of the applet's folder, such as
// "../1" or "../evil".
const util::ErrorCode kPackageLoss{"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"),
                                   QString::fromUtf8("分包数据不存在"), "9000"};

// Must stay below the records it copies, because objects in one source file are initialized in the
// order of their definition. "00" is too short to equal any MD5 or SHA-256. The truncated package
// sends 10 of 5000 bytes and fails as a transfer, before a digest could matter. In
// UnsafePackageName the entry page "p" belongs to "../evil", which makes the launch need that
// package. The 205 digits depend on the length of both file names and must be adjusted if either
// changes.
const FreshFailureCase kFreshFailures[] = {
    {"UnknownApplet", nullptr,
     {{"match", {{"endpoint", "gray-release"}}},
      {"action", {{"status", 400}, {"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}, {"error", "none"}}}}}},
     util::kExtraErrorLaunch,
     {"VZ_APP_ID_NOT_FOUND", QString::fromUtf8("小程序打开失败"), "", "20000"}},
    {"ReplyWithoutAppId", {{"version", "1.0.0"}},
     {{"match", {{"endpoint", "gray-release"}}}, {"action", {{"json", {{"hashcode", "h"}, {"data", {{"name", "x"}}}}}}}},
     util::kExtraErrorLaunch, kServerData},
    {"ReplyNotJson", {{"version", "1.0.0"}},
     {{"match", {{"endpoint", "gray-release"}}}, {"action", {{"body", "<html/>"}}}}, util::kExtraErrorLaunch,
     kServerData},
    {"WrongDigest", {{"version", "1.0.0"}, {"packages", {{{"name", "__APP__"}, {"text", "m"}, {"digest", "00"}}}}},
     nullptr, util::kExtraErrorLaunch, kAppletDigest},
    {"PackedWrongDigest",
     {{"version", "1.0.0"}, {"packages", {{{"name", "__APP__"}, {"text", "m"}, {"packed", true}, {"digest", "00"}}}}},
     nullptr, util::kExtraErrorLaunch, kAppletDigest},
    {"TruncatedPackage", {{"version", "1.0.0"}, {"packages", {{{"name", "__APP__"}, {"text", std::string(5000, 'm')}}}}},
     {{"match", {{"path_prefix", "/files/app1/"}}}, {"action", {{"truncate", 10}}}}, util::kExtraErrorLaunch,
     {"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"), "", "29999"}},
    // The package's own name fits its folder, the longer one of its temporary file does not.
    {"TemporaryFileCannotBeCreated", {{"version", std::string(205, '7')}}, nullptr, util::kExtraErrorLaunch,
     kAppletWrite},
    {"UnsafePackageName",
     {{"version", "1.0.0"}, {"entryPagePath", "p"},
      {"packages", {{{"name", "__APP__"}, {"text", "m"}}, {{"name", "../evil"}, {"pages", {"p"}}, {"text", "e"}}}}},
     nullptr, util::kExtraErrorLaunch, kPackageLoss},
    {"UnsafeVersion", {{"version", "../1"}}, nullptr, util::kExtraErrorLaunch, kPackageLoss},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreshFailures, ::testing::ValuesIn(kFreshFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// With offline_failed set the launch ends in error 20054 even though the server answers properly.
// The description is stored by then, while the package may still be on its way, so the file is
// waited for.
TEST_F(AppletTest, OfflineFailureStoresAndFetchesThenEndsInTheOfflineError) {
  const json reply = Publish({{"version", "1.0.0"}});
  Launch(Requested(), true);
  ASSERT_EQ(failed_->count(), 1);
  EXPECT_EQ(Failure().code, "20054");
  EXPECT_EQ(AppletInfoRepository::GetModel("app1").version, "1.0.0");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return QFile::exists(PackageStore::PackageFilePath(Requested(reply), "__APP__")); }, kWaitMs));
}

// ---- cached start: the background check

TEST_F(AppletTest, UnchangedDescriptionKeepsEverythingAndPromotesAWaitingLogo) {
  // The cached record and the server agree on hashcode h1, so this start sees an unchanged
  // description. Sequence 4 gives the waiting logo its name, logo_4.png.
  ServeFile("/icons/b.png", "icon");
  const json reply = Publish({{"version", "1.0.0"}, {"hashcode", "h1"}, {"sequence", 4}, {"logo", "/files/logo.png"},
                              {"menu", {{{"image", "/icons/b.png"}, {"darkImage", ""}}}}});
  StartFromCache(true);
  // Both logos are on disk before the launch. Afterwards the waiting one must have taken the place
  // of logo.png and its own name must be gone.
  WriteFile(LogoFile("logo.png"), "old logo");
  WriteFile(LogoFile("logo_4.png"), "new logo");
  Launch(Requested(reply));
  ASSERT_EQ(done_->count(), 1);
  EXPECT_FALSE(DoneHasNewVersion());
  EXPECT_EQ(DoneApplet().hashcode, "h1");
  EXPECT_EQ(Header(GrayRelease(), "hashcode"), "h1");
  EXPECT_EQ(ReadFile(LogoFile("logo.png")), "new logo");
  EXPECT_FALSE(QFile::exists(LogoFile("logo_4.png")));
  // SetUp deleted the record, so an empty version proves that an unchanged description is not
  // written again.
  EXPECT_TRUE(AppletInfoRepository::GetModel("app1").version.isEmpty()) << "nothing stored";
  EXPECT_TRUE(QTest::qWaitFor([] { return QFile::exists(VeltorOpenApi::MenuIconDir() + "/b.png"); }, kWaitMs));
  // The exact list also shows that the empty darkImage caused no request.
  EXPECT_EQ(Paths("file"), QStringList{"/icons/b.png"}) << "no logo and no package request";
}

// Publishes twice: the first reply is the record the start holds, the second is what the server
// answers with from then on. The launch completes with 1.0.0 while 1.1.0 is stored and downloaded
// for the next start.
TEST_F(AppletTest, NewVersionIsFetchedInTheBackgroundAndAnnounced) {
  const json old_reply = Publish({{"version", "1.0.0"}, {"hashcode", "h1"}, {"whitelist", {"a.test"}}});
  const json new_reply = Publish({{"version", "1.1.0"}, {"hashcode", "h2"}, {"whitelist", {"a.test", "b.test"}},
                                  {"groupId", "org"}, {"packages", {{{"name", "__APP__"}, {"text", "new main"}}}}});
  StartFromCache(true);
  auto& context = service::VelTorService::GetInstance();
  // The running applet has to be set as the current one, because the new whitelist is applied to
  // the service's record and not just stored.
  context.SetAppletInfo(Requested(old_reply));
  Launch(Requested(old_reply));
  ASSERT_EQ(done_->count(), 1);
  EXPECT_TRUE(DoneHasNewVersion());
  EXPECT_EQ(DoneApplet().version, "1.0.0") << "the record in use";
  EXPECT_EQ(AppletInfoRepository::GetModel("app1").version, "1.1.0");
  EXPECT_EQ(context.applet_.domainWhitelist, (std::vector<QString>{"a.test", "b.test"}));
  // The notice to the host comes after the new package is in place, which is why the file can be
  // read right after it without another wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return link_->update_notices == 1; }, kWaitMs));
  EXPECT_EQ(ReadFile(PackageStore::PackageFilePath(Requested(new_reply), "__APP__")), "new main");
  // The new description names the group "org", the record in use has none, and the background
  // download goes out without the header.
  EXPECT_EQ(Header(Requests("file").at(0), "organid"), "<absent>");
}

// An empty JSON object would fail a fresh start, but here the cached applet still opens. The rule
// covers one request, so the second launch gets the normal reply and fails solely because of
// offline_failed.
TEST_F(AppletTest, CachedStartNeverFailsOnTheContentButEndsInTheOfflineError) {
  const json reply = Publish({{"version", "1.0.0"}});
  StartFromCache(true);
  server_->Rule({{"endpoint", "gray-release"}}, {{"json", json::object()}}, 1);
  Launch(Requested(reply));
  ASSERT_EQ(done_->count(), 1);
  Launch(Requested(reply), true);
  ASSERT_EQ(failed_->count(), 1);
  EXPECT_EQ(Failure().code, "20054");
}

TEST_F(AppletTest, FailedBackgroundUpdateOnlyLogs) {
  const json old_reply = Publish({{"version", "1.0.0"}, {"hashcode", "h1"}});
  const json new_reply = Publish({{"version", "1.1.0"}, {"hashcode", "h2"},
                                  {"packages", {{{"name", "__APP__"}, {"text", "m"}, {"packed", true}}}}});
  // The prefix includes the new version, so the scripted 500 hits the package download and leaves
  // the description request alone.
  server_->Rule({{"path_prefix", "/files/app1/1.1.0/"}}, {{"status", 500}, {"body", "x"}}, 1);
  StartFromCache(true);
  Launch(Requested(old_reply));
  ASSERT_EQ(done_->count(), 1);
  // Whatever arrived fails the digest check, and nothing is left on disk.
  const QString target = PackageStore::PackageFilePath(Requested(new_reply), "__APP__");
  // A logged request alone does not mean the client has dealt with its reply. Waiting for Idle()
  // as well makes sure the checks for leftover files and signals come after the failure was
  // handled.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Paths("file").filter(QRegularExpression("^/files/app1/1.1.0/")).size() == 1 && Idle(*api_); },
      kWaitMs));
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_FALSE(LeftoversBeside(target));
  EXPECT_EQ(failed_->count(), 0);
  EXPECT_EQ(link_->update_notices, 0);
}

// ---- logo and icons

TEST_F(AppletTest, LargeLogoIsScaledHeightFirstAndALaterOneWaitsForItsTurn) {
  // The image is reduced from 1024 x 512 to 256 x 128, a quarter on each side, so its 2:1 shape is
  // kept. The spaces around the path must be trimmed, or the server would not find the file.
  ServeFile("/files/big.png", Png(1024, 512));
  domain::Applet applet = Requested();
  applet.logo = " /files/big.png ";
  applet.sequence = 7;
  QSignalSpy logo(api_.get(), &VeltorOpenApi::DownloadAppletLogoDone);
  api_->DownloadAppletLogo(applet);
  ASSERT_TRUE(logo.wait(kWaitMs));
  EXPECT_EQ(QImage(LogoFile("logo.png")).size(), QSize(256, 128));

  // logo.png exists now, so this logo is put aside under sequence 7 as logo_7.png. At 200 x 200 it
  // is below the limit and keeps its size.
  ServeFile("/files/small.png", Png(200, 200));
  applet.logo = "/files/small.png";
  api_->DownloadAppletLogo(applet);
  ASSERT_TRUE(logo.wait(kWaitMs));
  EXPECT_EQ(QImage(LogoFile("logo.png")).size(), QSize(256, 128));
  EXPECT_EQ(QImage(LogoFile("logo_7.png")).size(), QSize(200, 200));
  // Needs the same applet.sequence as the download, since the name of the waiting file is derived
  // from it.
  api_->PromotePendingLogo(applet);
  EXPECT_EQ(QImage(LogoFile("logo.png")).size(), QSize(200, 200));
}

// The second logo is on the right server but does not exist. Its signal still comes, so
// DownloadAppletLogoDone also follows a failed fetch, and a count of 1 shows that the foreign logo
// gave none.
TEST_F(AppletTest, LogoOnAnotherHostIsNotFetched) {
  domain::Applet applet = Requested();
  applet.logo = "https://images.example.invalid/logo.png";
  QSignalSpy logo(api_.get(), &VeltorOpenApi::DownloadAppletLogoDone);
  api_->DownloadAppletLogo(applet);
  applet.logo = "/files/missing.png";
  api_->DownloadAppletLogo(applet);
  ASSERT_TRUE(logo.wait(kWaitMs));
  EXPECT_EQ(logo.count(), 1) << "only the server's own logo was asked for";
  EXPECT_FALSE(QFile::exists(LogoFile("logo.png")));
}

// Of five image values one leads to a request. "/icons/" has no file name, "/icons/.." has a name
// that is no file, an empty darkImage is skipped, and have.png is already there and must keep its
// contents.
TEST_F(AppletTest, IconsWithoutAUsableNameOrAlreadyPresentAreNotFetched) {
  ServeFile("/icons/c.png", "c");
  WriteFile(VeltorOpenApi::MenuIconDir() + "/have.png", "kept");
  domain::Applet applet = Requested();
  applet.menuItems = {json{{"image", "/icons/"}, {"darkImage", ""}}, json{{"image", "/icons/have.png"}},
                      json{{"image", "/icons/.."}, {"darkImage", "/icons/c.png"}}};
  api_->DownloadMenuIcons(applet);
  EXPECT_TRUE(QTest::qWaitFor([] { return QFile::exists(VeltorOpenApi::MenuIconDir() + "/c.png"); }, kWaitMs));
  EXPECT_EQ(Paths("file"), QStringList{"/icons/c.png"});
  EXPECT_EQ(ReadFile(VeltorOpenApi::MenuIconDir() + "/have.png"), "kept");
}

// ---- the order of requests of a whole launch

struct LaunchCase {
  const char* name;
  bool from_cache;
  QStringList expected;  // endpoint names in the order their requests depend on each other
};

class LaunchOrder : public AppletTest, public ::testing::WithParamInterface<LaunchCase> {};

// Runs the base-library fetch and the applet launch together, as a real start does, and judges the
// server's log once both are finished.
TEST_P(LaunchOrder, FollowsTheDependencies) {
  const json base = server_->Command({{"cmd", "base_library"}, {"version", "5.0.0"}, {"text", "fw"}, {"packed", true}});
  ServeFile("/files/launch-logo.png", Png(8, 8));
  const json reply = Publish({{"version", "1.0.0"}, {"hashcode", "h1"}, {"logo", "/files/launch-logo.png"}});
  QString base_version;
  domain::Applet requested = Requested();
  if (GetParam().from_cache) {
    base_version = "5.0.0";
    // SetUp removed this folder, so it is created before the framework package is stored in it.
    // Type 2 is the packed form, matching the base library published above.
    QDir().mkpath(util::PathUtil::DataRoot() + "/" + Config().domain_md5_);
    StorePackage(util::PathUtil::FrameworkPackagePath(Config().domain_md5_, "5.0.0", 2), "fw");
    requested = Requested(reply);
    StorePackage(PackageStore::PackageFilePath(requested, "__APP__"), "cached");
    StartFromCache(true);
  }
  QSignalSpy base_done(api_.get(), &VeltorOpenApi::DownloadBaseLibraryDone);
  // Started before Launch() so that both fetches overlap. The spy exists already, because the base
  // library may complete while Launch() is still waiting for the applet.
  api_->GetBaseLibrary(Config().domain_md5_, base_version, false);
  Launch(requested);
  ASSERT_TRUE(base_done.count() > 0 || base_done.wait(kWaitMs));
  ASSERT_EQ(done_->count(), 1);
  // The logo can outlast both outcomes. Reading the log before the client is idle could miss its
  // request.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(*api_); }, kWaitMs));

  // The two fetches run side by side; each download follows its own description.
  std::map<std::string, int> first_seen;
  QStringList endpoints;
  for (const auto& entry : server_->Log()) {
    const std::string endpoint = entry["endpoint"];
    const std::string path = entry["path"];
    std::string key = endpoint;
    if (endpoint == "file") {
      // All downloads share the endpoint "file", so the path tells them apart. Whatever names
      // neither the framework nor a logo counts as the applet's package.
      key = path.find("framework") != std::string::npos ? "base-file"
            : path.find("logo") != std::string::npos    ? "logo-file"
                                                        : "applet-file";
    }
    // emplace() keeps the entry that is already there, so a repeated key retains the sequence
    // number of its first request.
    first_seen.emplace(key, entry["seq"].get<int>());
    endpoints << QString::fromStdString(key);
    EXPECT_EQ(entry["verdict"], "ok") << key;
  }
  // The two chains interleave freely, so both lists are compared sorted. Repeats stay in the list,
  // and an extra request fails the test.
  endpoints.sort();
  QStringList expected = GetParam().expected;
  expected.sort();
  EXPECT_EQ(endpoints, expected);
  if (!GetParam().from_cache) {
    // Only dependencies are compared, each download with its own description. A missing key would
    // read as 0 here; the list comparison above is what reports it.
    EXPECT_LT(first_seen["latest-basic-pack"], first_seen["base-file"]);
    EXPECT_LT(first_seen["gray-release"], first_seen["applet-file"]);
    EXPECT_LT(first_seen["gray-release"], first_seen["logo-file"]);
  } else {
    EXPECT_EQ(Header(GrayRelease(), "hashcode"), "h1");
  }
}

// A fresh start makes five requests. From the cache just the two version checks remain, because
// both packages are on disk and the description is unchanged, which also spares the logo.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchOrder,
    ::testing::Values(LaunchCase{"Fresh", false, {"latest-basic-pack", "base-file", "gray-release", "logo-file", "applet-file"}},
                      LaunchCase{"FromTheCache", true, {"latest-basic-pack", "gray-release"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
