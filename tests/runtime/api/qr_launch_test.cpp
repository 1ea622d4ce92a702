// QR-code launches against the stand-in platform server: resolving the code, opening and
// checking its sealed information, adopting the applet, the single-instance lock, the
// "init" message, and the released, review, trial and temporary roads.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "api/launch_query_params.h"
#include "app/path_util.h"
#include "fake_open_api_link.h"
#include "open_api_fixture.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using service::PackageStore;

// One information object with the verdict CheckQrInfo must give on it. The name becomes the suffix
// of the generated test's name, so it has to be unique within the suite and hold only letters,
// digits and underscores.
struct QrInfoCase {
  const char* name;
  json info;
  bool valid;
};

// Needs neither server nor fixture, because CheckQrInfo is called on the class and judges the JSON
// alone.
class CheckQrInfoTest : public ::testing::TestWithParam<QrInfoCase> {};

TEST_P(CheckQrInfoTest, AcceptsCompleteInformationOfAKnownType) {
  EXPECT_EQ(VeltorOpenApi::CheckQrInfo(GetParam().info), GetParam().valid);
}

// The type is compared exactly: "Release" and the number 1 are both refused. What else must be
// present depends on the type, a sequence for review and a codeId for temporary. Only the presence
// of the sequence counts here, since the text "x" passes; ReviewCode below shows what becomes of
// such a text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckQrInfoTest,
    ::testing::Values(QrInfoCase{"Release", {{"type", "release"}, {"appId", "a"}}, true},
                      QrInfoCase{"ReviewWithSequence", {{"type", "review"}, {"appId", "a"}, {"sequence", "x"}}, true},
                      QrInfoCase{"ReviewWithoutSequence", {{"type", "review"}, {"appId", "a"}}, false},
                      QrInfoCase{"TrialWithCodeId", {{"type", "trial"}, {"appId", "a"}, {"codeId", 1}}, true},
                      QrInfoCase{"TemporaryWithoutCodeId", {{"type", "temporary"}, {"appId", "a"}}, false},
                      QrInfoCase{"CapitalType", {{"type", "Release"}, {"appId", "a"}}, false},
                      QrInfoCase{"NumericType", {{"type", 1}, {"appId", "a"}}, false},
                      QrInfoCase{"NoAppId", {{"type", "release"}}, false},
                      QrInfoCase{"NotAnObject", json::array({"release"}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Base of the launch tests. A test publishes an applet, registers a code naming it, runs Launch,
// and then compares the signal arguments, the adopted configuration, the messages in link_->sent
// and the server's log.
class QrLaunchTest : public OpenApiFixture {
 protected:
  // The base set-up comes first because api_ is used right after it. The app id and identify are
  // emptied so that a value found after a launch must have come from that launch. The service is a
  // singleton, so its cache state is replaced lest one test's entries reach the next.
  void SetUp() override {
    OpenApiFixture::SetUp();
    link_ = std::make_shared<FakeOpenApiLink>();
    api_->SetLink(link_);
    Config().app_id_.clear();
    Config().identify_.clear();
    service::VelTorService::GetInstance().cache_state_ = std::make_unique<service::PackageCacheState>();
  }

  // Registers a code at the server and configures the runtime to start from it.
  static json RegisterCode(const json& code) {
    // The whole answer is returned, not just the code's text, because some tests also need
    // "sealed", the form in which the server hands out the information.
    json command = code;
    command["cmd"] = "qr";
    const json answer = server_->Command(command);
    Config().settings_["qr_code"] = answer["qr_code"];
    return answer;
  }
  // Returns only the "reply" part, which Applet::FromJson can read; the on-disk test uses it to
  // compute the package path before any launch has run.
  static json PublishApplet(json fields) {
    fields["cmd"] = "applet";
    return server_->Command(fields)["reply"];
  }

  // Starts from whatever settings_["qr_code"] holds, so a code must have been configured before.
  // Afterwards done_ or failed_ tells how the launch ended.
  void Launch() {
    AwaitOutcome(&VeltorOpenApi::DownloadAppletDone, [this] { api_->GetQrCodeInfo(); });
  }
  // Reads the first argument of the first completion signal. There is no such entry after a failed
  // launch, so assert that done_->count() is 1 before calling this.
  domain::Applet DoneApplet() const { return done_->at(0).at(0).value<domain::Applet>(); }
  // Keeps the order of the server's log, so comparing the whole list also proves that no further
  // request was made and shows at which step a launch stopped.
  static QStringList Endpoints() {
    QStringList endpoints;
    for (const auto& entry : server_->Log()) endpoints << QString::fromStdString(entry["endpoint"]);
    return endpoints;
  }

  // Shared with api_, which sends through it, while the test keeps this handle to read what was
  // sent.
  std::shared_ptr<FakeOpenApiLink> link_;
};

// A release code serves only to find the app id: its start parameters are copied into the
// settings, the code itself is emptied, and the launch goes on as one by app id. Hence
// "gray-release" follows "qr" in the log, where a review code would lead to "app-version".
TEST_F(QrLaunchTest, ReleasedCodeBecomesALaunchByAppId) {
  PublishApplet({{"appId", "qrapp"}, {"version", "1.0.0"}});
  const json code = RegisterCode(
      {{"infoid", "code1"},
       {"info", {{"type", "release"}, {"appId", "qrapp"}, {"startParams", {{"path", "pages/a"}, {"query", "x=1"}}}}}});
  Launch();
  ASSERT_EQ(done_->count(), 1) << Failure().message.toStdString();
  EXPECT_EQ(DoneApplet().appId, "qrapp");
  EXPECT_EQ(DoneApplet().appstore, Config().domain_md5_);
  EXPECT_EQ(Config().app_id_, "qrapp");
  // SHA-256 gives 64 hex digits, of which identify keeps the first 32.
  EXPECT_EQ(Config().identify_, QCryptographicHash::hash("qrapp", QCryptographicHash::Sha256).toHex().left(32));
  EXPECT_EQ(Config().settings_["qr_code"], "");
  EXPECT_EQ(Config().settings_["qr_type"], "release");
  EXPECT_EQ(Config().settings_["page_path"], "pages/a");
  EXPECT_EQ(Config().settings_["start_params"], "x=1");
  // Must stop the test on failure, since the next lines index sent[0]. Exactly one "init" is
  // expected, and it must equal the message built from the configuration as it stands after the
  // launch.
  ASSERT_EQ(link_->sent.size(), 1u);
  EXPECT_EQ(link_->sent[0].first, "init");
  EXPECT_EQ(link_->sent[0].second, MakeIpcInitData());

  const auto qr = Requests("qr").at(0);
  EXPECT_EQ(qr["verdict"], "ok");  // signed over infoid, which travels only in the path
  EXPECT_EQ(qr["path"], "/qr/code1");
  // Only the first two requests are fixed; what follows them is left open here.
  EXPECT_EQ(Endpoints().mid(0, 2), (QStringList{"qr", "gray-release"}));
}

TEST_F(QrLaunchTest, InfoIdIsTheLastPieceOfTheTextAsStored) {
  // The code's own query is replaced; the info id keeps it, and keeps surrounding blanks.
  const json code = RegisterCode({{"infoid", "code2"},
                                  {"signed_infoid", "code2?from=scan  "},
                                  {"info", {{"type", "review"}, {"appId", "qrapp"}, {"sequence", 3}}}});
  // The stored text now ends in "/code2?from=scan" and two blanks. Everything after the last slash
  // is the info id, so it equals the signed_infoid given above. The leading blanks lie before that
  // piece and do not count.
  Config().settings_["qr_code"] = "  " + code["qr_code"].get<std::string>() + "?from=scan  ";
  Launch();
  const auto qr = Requests("qr").at(0);
  EXPECT_EQ(qr["verdict"], "ok");
  // rfind with position 0 matches only at the start, so this is a starts-with check: the code's
  // own "from=scan" no longer leads the query.
  EXPECT_EQ(qr["query_raw"].get<std::string>().rfind("timestamp=", 0), 0u);
  ASSERT_EQ(qr["query"].size(), 3u);

  // With an empty info id the code ends in a slash, so the last piece is an empty text. The launch
  // must still ask for it rather than stop early.
  const json empty = RegisterCode({{"infoid", ""}, {"info", {{"type", "review"}, {"appId", "qrapp"}, {"sequence", 3}}}});
  ASSERT_TRUE(QString::fromStdString(empty["qr_code"]).endsWith("/"));
  // Undoes what the first launch may have adopted. Clearing the log makes at(0) below the second
  // launch's request.
  Config().app_id_.clear();
  server_->ClearLog();
  Launch();
  EXPECT_EQ(Requests("qr").at(0)["verdict"], "ok") << "an empty info id is signed as such";
}

// The sequence is JSON because a code may carry it as a number or as text; path is the request
// path that must come out of it.
struct VersionCase {
  const char* name;
  json sequence;
  const char* path;
};

// QrLaunchTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ReviewCode : public QrLaunchTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ReviewCode, FetchesTheVersionItNames) {
  // Only sequence 7 exists at the server. The "x" case asks for sequence 0, which was never
  // published, so the test looks at the request and leaves the outcome of the launch open.
  PublishApplet({{"appId", "qrapp"}, {"version", "7.0.0"}, {"sequence", 7}});
  RegisterCode({{"infoid", "r1"}, {"info", {{"type", "review"}, {"appId", "qrapp"}, {"sequence", GetParam().sequence}}}});
  Launch();
  const auto request = Requests("app-version").at(0);
  EXPECT_EQ(request["path"], GetParam().path);
  EXPECT_EQ(request["verdict"], "ok");
  EXPECT_NE(Config().settings_["qr_code"], "") << "other types keep the code";
}

// The number 7 and the text "7" lead to the same path. A text without digits is not refused but
// counts as 0, giving ".../qrapp/0".
INSTANTIATE_TEST_SUITE_P(Cases, ReviewCode,
                         ::testing::Values(VersionCase{"Number", 7, "/api/v1/zeb/runtime/app/qrapp/7"},
                                           VersionCase{"Text", "7", "/api/v1/zeb/runtime/app/qrapp/7"},
                                           VersionCase{"TextWithoutDigits", "x", "/api/v1/zeb/runtime/app/qrapp/0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Settings for one trial or temporary launch, and the "extList" its build request must carry. The
// user may be empty for a temporary code only, as a trial code without one fails before the
// request.
struct BuildCase {
  const char* name;
  const char* type;
  const char* user;
  json encrypt_setting;  // null: not set
  json ext_list;
};

class BuildCode : public QrLaunchTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildCode, SendsTheBuildRequestWithTheSealedInformation) {
  const auto& c = GetParam();
  // The published applet and the code share codeId "c1", which is how the build request finds
  // something to answer with.
  PublishApplet({{"appId", "qrapp"}, {"version", "0.0.1"}, {"codeId", "c1"}});
  const json code = RegisterCode({{"infoid", "b1"}, {"info", {{"type", c.type}, {"appId", "qrapp"}, {"codeId", "c1"}}}});
  Config().settings_["qr_user_id"] = c.user;
  if (!c.encrypt_setting.is_null()) Config().settings_["encrypt_user_id"] = c.encrypt_setting;
  Launch();
  ASSERT_EQ(done_->count(), 1) << Failure().message.toStdString();
  const auto request = Requests("build-info").at(0);
  EXPECT_EQ(request["verdict"], "ok");  // the arrays are signed as the compact texts sent
  const auto& body = request["json"];
  EXPECT_EQ(body["apiServer"], Config().domain_.toStdString());
  EXPECT_EQ(body["codeId"], "c1");
  EXPECT_EQ(body["type"], c.type);
  EXPECT_EQ(body["confList"], json::array());
  EXPECT_EQ(body["extList"], c.ext_list);
  // The header must repeat the sealed text exactly as the server issued it; sealing the opened
  // information again would not be an equivalent substitute for this check.
  EXPECT_EQ(Header(request, "zeb-qrcode-sign"), code["sealed"]);
  EXPECT_EQ(Config().settings_["qr_type"], c.type);
}

// The user id is sealed only when the setting is the text "0". An unset value, the text "1" and
// even the number 0 send it plain. The sealed case compares with a fresh EncryptText("U"), which
// works only while the same text encrypts to the same result each time. The doubled braces make an
// array holding one object.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCode,
    ::testing::Values(
        BuildCase{"Temporary", "temporary", "", nullptr, json::array()},
        BuildCase{"TrialPlainUser", "trial", "U", nullptr, {{{"key", "userId"}, {"value", "U"}}}},
        BuildCase{"TrialPlainWhenTheSettingIsOne", "trial", "U", "1", {{{"key", "userId"}, {"value", "U"}}}},
        BuildCase{"TrialPlainWhenTheSettingIsANumber", "trial", "U", 0, {{{"key", "userId"}, {"value", "U"}}}},
        BuildCase{"TrialSealedUser", "trial", "U", "0",
                  {{{"encryptedUserId", VeltorOpenApi::EncryptText("U").toStdString()}, {"key", "userId"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The code says "qrapp" but the build reply for "c2" says "other", and the reply wins. The
// appstore, in contrast, comes from the configuration.
TEST_F(QrLaunchTest, RecordCarriesTheServersAppIdAndTheConfiguredDomainHash) {
  PublishApplet({{"appId", "other"}, {"version", "0.0.1"}, {"codeId", "c2"}});
  RegisterCode({{"infoid", "b2"}, {"info", {{"type", "temporary"}, {"appId", "qrapp"}, {"codeId", "c2"}}}});
  Launch();
  ASSERT_EQ(done_->count(), 1);
  EXPECT_EQ(DoneApplet().appId, "other");
  EXPECT_EQ(DoneApplet().appstore, Config().domain_md5_);
}

TEST_F(QrLaunchTest, PackageOnDiskCompletesAtOnceWhileLogoAndIconsAreAskedFor) {
  // Gives the menu icon something to be served from, so that its request can be answered.
  server_->Command({{"cmd", "file"}, {"path", "/icons/q.png"}, {"text", "q"}});
  const json reply = PublishApplet({{"appId", "qrapp"}, {"version", "0.0.2"}, {"codeId", "c3"},
                                    {"logo", "/files/q-logo.png"}, {"menu", {{{"image", "/icons/q.png"}}}}});
  RegisterCode({{"infoid", "b3"}, {"info", {{"type", "temporary"}, {"appId", "qrapp"}, {"codeId", "c3"}}}});
  // The package already lies in the code folder the launch will use (one level per type).
  Config().settings_["qr_type"] = "temporary";
  // Has to be set by hand because SetUp emptied it and no launch has run yet. The path computed
  // below must be the very one the launch will look at, or the package would be requested after
  // all.
  Config().identify_ = service::VelTorBootConfig::IdentifyOf("qrapp");
  domain::Applet known;
  known.appstore = Config().domain_md5_;
  domain::Applet::FromJson(reply, known);
  const QString package = PackageStore::PackageFilePath(known, "__APP__");
  // Guards the preparation itself: a path without the type's level would put the package where the
  // launch does not look.
  ASSERT_TRUE(package.contains("/temporary/"));
  StorePackage(package, "");

  Launch();
  ASSERT_EQ(done_->count(), 1);
  EXPECT_FALSE(done_->at(0).at(1).toBool());
  // Completion is signalled while the logo and icon requests may still be running, so the log is
  // read only once the API is idle.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(*api_); }, kWaitMs));
  QStringList paths;
  for (const auto& entry : server_->Log()) paths << QString::fromStdString(entry["path"]);
  EXPECT_TRUE(paths.contains("/files/q-logo.png"));
  EXPECT_TRUE(paths.contains("/icons/q.png"));
  // The logo "/files/q-logo.png" does not match this prefix, so only a request below the applet's
  // own folder breaks the check.
  for (const QString& path : paths) EXPECT_FALSE(path.startsWith("/files/qrapp/")) << "no package request";
}

// One failing launch. The endpoints are compared in full, so they also pin down how far the launch
// got before it gave up.
struct QrFailureCase {
  const char* name;
  json code;                       // the "qr" command
  json rule;                       // {match, action} or null
  const char* user = "";
  util::ErrorCode expected;        // an empty message: any text
  QStringList endpoints;           // what the server saw
};

class QrFailures : public QrLaunchTest, public ::testing::WithParamInterface<QrFailureCase> {};

TEST_P(QrFailures, EndTheLaunchWithTheirRecord) {
  const auto& c = GetParam();
  RegisterCode(c.code);
  // The rule applies to one request only. A rule that is not null must hold both "match" and
  // "action", because reading a missing key from a const JSON object is undefined.
  if (!c.rule.is_null()) server_->Rule(c.rule["match"], c.rule["action"], 1);
  Config().settings_["qr_user_id"] = c.user;
  Launch();
  ExpectFailure(util::kExtraErrorLaunch, c.expected);
  EXPECT_EQ(Endpoints(), c.endpoints);
}

// Shared by the table below and the test with another server. Both constants must stay above the
// table, since objects of one source file are initialized in the order of their definition.
const util::ErrorCode kQrError{"VT_QR_CODE_ERROR", QString::fromUtf8("二维码异常"), QString::fromUtf8("二维码异常"),
                               "20050"};
// Complete information by the rules of CheckQrInfo, so a case that uses it fails for a reason
// other than its content.
const json kRelease = {{"type", "release"}, {"appId", "qrapp"}};

// The cases follow the launch from step to step. The code's reply must be JSON with a usable
// address, the information must open, parse and pass the check, a trial needs a user, and only
// then does a second request go out. A refused request keeps the server's own errcode as the
// record's name, as with VZ_QR_CODE_EXPIRED, instead of becoming kQrError. "none" was never
// published, which makes the version request fail.
const QrFailureCase kQrFailures[] = {
    {"ReplyNotJson", {{"infoid", "f1"}, {"info", kRelease}},
     {{"match", {{"endpoint", "qr"}}}, {"action", {{"body", "<html/>"}}}}, "", kQrError, {"qr"}},
    {"ReplyWithoutUrl", {{"infoid", "f2"}, {"info", kRelease}},
     {{"match", {{"endpoint", "qr"}}}, {"action", {{"json", {{"data", {{"link", "x"}}}}}}}}, "", kQrError, {"qr"}},
    {"InfoCannotBeOpened", {{"infoid", "f3"}, {"sealed", "not sealed"}}, nullptr, "", kQrError, {"qr"}},
    {"InfoNotJson", {{"infoid", "f4"}, {"info", "plain words"}}, nullptr, "", kQrError, {"qr"}},
    {"InfoOfUnknownType", {{"infoid", "f5"}, {"info", {{"type", "Release"}, {"appId", "qrapp"}}}}, nullptr, "",
     kQrError, {"qr"}},
    {"QueryBeforeTheFragment", {{"infoid", "f6"}, {"info", kRelease}, {"url", "http://127.0.0.1/x?y=1#/l?info=abc"}},
     nullptr, "", kQrError, {"qr"}},
    {"TrialWithoutUser", {{"infoid", "f7"}, {"info", {{"type", "trial"}, {"appId", "qrapp"}, {"codeId", "c"}}}},
     nullptr, "",
     {"VT_TRAIL_USER_EMPTY_ERROR", QString::fromUtf8("体验用户为空"), QString::fromUtf8("体验用户为空"), "20051"},
     {"qr"}},
    {"CodeRequestRefused", {{"infoid", "f8"}, {"info", kRelease}},
     {{"match", {{"endpoint", "qr"}}}, {"action", {{"status", 404}, {"json", {{"errcode", "VZ_QR_CODE_EXPIRED"}}}}}},
     "", {"VZ_QR_CODE_EXPIRED", QString::fromUtf8("二维码异常"), QString::fromUtf8("二维码已失效"), "20055"}, {"qr"}},
    {"BuildReplyWithoutData", {{"infoid", "f9"}, {"info", {{"type", "temporary"}, {"appId", "qrapp"}, {"codeId", "c"}}}},
     {{"match", {{"endpoint", "build-info"}}}, {"action", {{"json", json::object()}}}}, "",
     {"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"), QString::fromUtf8("服务器返回数据异常"), "12002"},
     {"qr", "build-info"}},
    {"VersionRequestFails", {{"infoid", "f10"}, {"info", {{"type", "review"}, {"appId", "none"}, {"sequence", 1}}}},
     nullptr, "", {"VZ_APP_ID_NOT_FOUND", QString::fromUtf8("小程序打开失败"), "", "20000"},
     {"qr", "app-version"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, QrFailures, ::testing::ValuesIn(kQrFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A crafted code must not make the runtime send signed requests to another host.
TEST_F(QrLaunchTest, CodeOfAnotherServerIsRefusedWithoutARequest) {
  // The code is registered properly at a second server, with information that would be valid, so
  // the refusal can come only from the address it points to.
  test::FakePlatformServer other;
  ASSERT_TRUE(other.Start()) << other.Error().toStdString();
  json command = {{"cmd", "qr"}, {"infoid", "x1"}, {"info", kRelease}};
  // RegisterCode would register the code at server_, so the setting is written directly.
  Config().settings_["qr_code"] = other.Command(command)["qr_code"];
  Launch();
  ASSERT_EQ(failed_->count(), 1);
  EXPECT_EQ(Failure(), kQrError);
  EXPECT_TRUE(other.Log().empty());
  EXPECT_TRUE(link_->sent.empty());
}

// Another runtime already runs the applet: the settings are adopted, no "init" is sent.
TEST_F(QrLaunchTest, AppIdThatAnotherProcessRunsFailsAfterAdoptingTheSettings) {
  const QString folder = Config().data_root_ + "/" + Config().domain_md5_;
  // The lock file is named after the MD5 of the app id and lies below the domain's folder. It must
  // be the same path the runtime locks, or the two would never meet.
  const QString guard = folder + "/" + QCryptographicHash::hash("lockedapp", QCryptographicHash::Md5).toHex();
  // Opening in append mode creates the file but not its folder.
  QDir().mkpath(folder);
  // The lock has to be held by another process: fcntl locks belong to a process, so one taken by
  // the test itself would not conflict with the runtime's. The script prints "locked" only once it
  // holds the lock, flushes because a piped output is buffered, and then keeps the lock by reading
  // its input until that ends.
  QProcess holder;
  holder.start("python3", {"-c",
                           "import fcntl, sys\n"
                           "f = open(sys.argv[1], 'a')\n"
                           "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                           "print('locked', flush=True)\n"
                           "sys.stdin.read()\n",
                           guard});
  ASSERT_TRUE(holder.waitForReadyRead(kWaitMs));
  ASSERT_EQ(holder.readLine().trimmed(), "locked");

  RegisterCode({{"infoid", "l1"}, {"info", {{"type", "release"}, {"appId", "lockedapp"}}}});
  Launch();
  // End of input lets the script finish, which releases the lock. This comes before the
  // assertions, so that a failing one cannot skip it.
  holder.closeWriteChannel();
  holder.waitForFinished(kWaitMs);
  ASSERT_EQ(failed_->count(), 1);
  EXPECT_EQ(Failure(), (util::ErrorCode{"VT_QR_CODE_SAME_APPID_ERROR", QString::fromUtf8("二维码异常"),
                                        QString::fromUtf8("Appid正在使用中"), "20052"}));
  EXPECT_EQ(Config().app_id_, "lockedapp");
  EXPECT_EQ(Config().settings_["qr_type"], "release");
  EXPECT_TRUE(link_->sent.empty());
  // The launch stops after the code request; no "gray-release" follows as it does for a free app
  // id.
  EXPECT_EQ(Endpoints(), QStringList{"qr"});
}

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
