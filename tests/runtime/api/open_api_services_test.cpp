// The server client's side services against the stand-in platform server: domain
// certificates, search, the applet list of another store, feedback, file upload, privacy
// documents and the device report.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/path_util.h"
#include "open_api_fixture.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using ServicesTest = OpenApiFixture;

// ---- domain certificates

TEST_F(ServicesTest, CertificateListCarriesTheRequestedGroupAndTolerantExpiry) {
  // The three entries differ in how they state expiry: as the text "1", as the number 1 and not at
  // all. The last one also lacks its certificate and names a different group.
  server_->Command({{"cmd", "domain_crt"},
                    {"organId", "org"},
                    {"domains", json::array({json{{"domain", "a.test"}, {"crt", "c1"}, {"expired", "1"}},
                                             json{{"domain", "b.test"}, {"crt", "c2"}, {"expired", 1}},
                                             json{{"domain", "c.test"}, {"group_id", "other"}}})}});
  // The spy is connected before the request starts, so the signal cannot be missed.
  QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(done.wait(kWaitMs));
  EXPECT_EQ(done[0][0].toString(), "org");
  const auto crts = done[0][1].value<DomainCrtList>();
  ASSERT_EQ(crts.size(), 3u);
  EXPECT_EQ(crts[0].domain, "a.test");
  EXPECT_EQ(crts[0].crt, "c1");
  EXPECT_TRUE(crts[0].expired);
  EXPECT_TRUE(crts[1].expired);
  EXPECT_FALSE(crts[2].expired);
  EXPECT_EQ(crts[2].crt, "");
  // The group comes from the request, not from the entry, which said "other".
  EXPECT_EQ(crts[2].group_id, "org");
}

TEST_F(ServicesTest, EmptyCertificateListIsDelivered) {
  // A readable list without entries is a success and arrives through the normal signal, unlike the
  // unreadable answers of the next test.
  server_->Command({{"cmd", "domain_crt"}, {"organId", "org"}, {"domains", json::array()}});
  QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(done.wait(kWaitMs));
  EXPECT_TRUE(done[0][1].value<DomainCrtList>().empty());
}

// A list that cannot be read must not switch pinning off: no list, a failure instead.
TEST_F(ServicesTest, UnreadableCertificateListFailsClosed) {
  // Two ways to be unreadable: data that is plain text instead of sealed, and an OK answer without
  // any data. The null value only selects the second branch.
  for (const json& data : {json("not sealed at all"), json(nullptr)}) {
    if (data.is_null()) {
      server_->Rule({{"endpoint", "domain-crt"}}, {{"json", {{"errcode", "OK"}}}}, 1);
    } else {
      server_->Command({{"cmd", "domain_crt"}, {"organId", "org"}, {"data", data}});
    }
    QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
    QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
    // The wait below ends at the fatal error, so the count checked after it requires
    // GetDomainCrtFailed to be emitted by the same point.
    QSignalSpy list_failed(api_.get(), &VeltorOpenApi::GetDomainCrtFailed);
    api_->GetDomainCrt("org");
    ASSERT_TRUE(failed.wait(kWaitMs)) << data.dump();
    EXPECT_EQ(done.count(), 0);
    ASSERT_EQ(list_failed.count(), 1);
    EXPECT_EQ(list_failed[0][0].toString(), "org");
    EXPECT_EQ(failed[0][0].value<util::ExtraErrorType>(), util::kExtraErrorSide);
    // FatalRecord reads the second argument of the signal; the first, the kind of error, is
    // checked above.
    EXPECT_EQ(FatalRecord(failed).code, "29999");
  }
}

// ---- search

struct SearchCase {
  // Becomes the suffix of the test name, so it must be unique within the suite and made of
  // characters gtest accepts there.
  const char* name;
  json reply;
  json expected;
};

// Adds a parameter to the shared fixture, so every case gets its own cleared server rules,
// configuration and client.
class SearchReplies : public OpenApiFixture, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchReplies, OnlyAnOkErrcodeHandsTheDataOn) {
  // The reply is wrapped as the JSON body of an answer without an explicit status; FeedbackCase,
  // in contrast, carries the whole server action.
  server_->Rule({{"endpoint", "search"}}, {{"json", GetParam().reply}});
  EXPECT_EQ(Await([&](auto cb) { api_->SearchApp("", cb); }), GetParam().expected);
}

const json kList = {{"list", json::array({"a"})}};

// The errcode is matched without regard to case: "OK" and "Ok" both hand the list on. "0" and a
// missing errcode give null, and so does "ok" when there is no data to pass.
INSTANTIATE_TEST_SUITE_P(Cases, SearchReplies,
                         ::testing::Values(SearchCase{"UpperOk", {{"errcode", "OK"}, {"data", kList}}, kList},
                                           SearchCase{"MixedOk", {{"errcode", "Ok"}, {"data", kList}}, kList},
                                           SearchCase{"ZeroIsFailure", {{"errcode", "0"}, {"data", kList}}, nullptr},
                                           SearchCase{"NoErrcode", {{"data", kList}}, nullptr},
                                           SearchCase{"OkWithoutData", {{"errcode", "ok"}}, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServicesTest, EmptySearchTextIsSentAndFailuresGiveNull) {
  Await([&](auto cb) { api_->SearchApp("", cb); });
  // Await has returned, so the server has already logged the request and no count is needed here.
  const auto entry = Requests("search").at(0);
  EXPECT_EQ(entry["verdict"], "ok");
  // The empty text must still appear as a query pair instead of being dropped.
  EXPECT_EQ(entry["query"][0], json::array({"searchText", ""}));

  // The body alone would pass as a success; the HTTP status decides first and turns it into null.
  server_->Rule({{"endpoint", "search"}}, {{"status", 500}, {"json", {{"errcode", "OK"}, {"data", kList}}}});
  EXPECT_TRUE(Await([&](auto cb) { api_->SearchApp("x", cb); }).is_null());
}

// ---- applet list of another store

TEST_F(ServicesTest, AppletListGoesToTheAskingStoreWithItsKeyAndSecret) {
  // The server checks signatures, so it has to know the second store's key and secret before a
  // request signed with them can get the verdict "ok".
  server_->Command({{"cmd", "store"}, {"sdk_key", "other-key"}, {"secret", "other-secret"}});
  Config().domain_ = "http://127.0.0.1:1";  // the runtime's own server takes no part
  AppletListParams query;
  query.domain = server_->Url();
  query.appKey = "other-key";
  query.secret = "other-secret";
  query.appClass = "c";
  query.appStatus = 2;
  query.pageNo = 3;
  query.pageSize = 40;
  // The order matters below: entries[0] is the request with false, entries[1] the one with true.
  for (bool forbidden : {false, true}) {
    query.containForbidden = forbidden;
    EXPECT_TRUE(Await([&](auto cb) { api_->GetAppletList(query, cb); }).is_object());
  }
  const auto entries = Requests("applet-list");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["verdict"], "ok");
  // Numbers and booleans travel as text, and the pairs are compared in the order they are sent.
  // The name isForbiddden is matched letter by letter, with its three d's.
  const json expected = json::array({json::array({"appClass", "c"}), json::array({"appStatus", "2"}),
                                     json::array({"isForbiddden", "false"}), json::array({"pageNo", "3"}),
                                     json::array({"pageSize", "40"})});
  // Compares just the five leading pairs; the query may continue after them.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(entries[0]["query"][i], expected[i]);
  EXPECT_EQ(entries[1]["query"][2], json::array({"isForbiddden", "true"}));
}

TEST_F(ServicesTest, AppletListFailuresCarryTheErrcodeOrTheNetworkText) {
  AppletListParams query;
  query.domain = server_->Url();
  query.appKey = "test-sdk-key";
  query.secret = "test-secret";
  server_->Rule({{"endpoint", "applet-list"}}, {{"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}, {"error", "e"}}}}, 1);
  // The errcode becomes the value of "error", and the server's own error text "e" is not passed
  // on.
  EXPECT_EQ(Await([&](auto cb) { api_->GetAppletList(query, cb); }), json({{"error", "VZ_APP_ID_NOT_FOUND"}}));
  server_->Rule({{"endpoint", "applet-list"}}, {{"json", {{"error", "e"}}}}, 1);
  // Without an errcode the member is still there but empty, so a caller must test for its presence
  // and not for its text.
  EXPECT_EQ(Await([&](auto cb) { api_->GetAppletList(query, cb); }), json({{"error", ""}}));
  server_->Rule({{"endpoint", "applet-list"}}, {{"status", 503}, {"json", {{"errcode", "OK"}}}}, 1);
  const auto failed = Await([&](auto cb) { api_->GetAppletList(query, cb); });
  ASSERT_TRUE(failed.contains("error"));
  // Neither the body's "OK" nor an empty text may appear after a 503; what remains is the text of
  // the network layer.
  EXPECT_NE(failed["error"], "OK");
  EXPECT_FALSE(failed["error"].get<std::string>().empty());
}

// ---- feedback

TEST_F(ServicesTest, FeedbackSendsTheFourteenMembersWithTheApiKeySignature) {
  // Only four members are filled in. The rest must still be sent, which the member count and the
  // empty xLog below confirm.
  FeedbackInfo info;
  info.type = "t";
  info.desc = QString::fromUtf8("描述");
  info.screenShot = QStringList{"a", "b", "c"};
  info.appId = "app1";
  Config().encryption_type_ = 1;  // the api-key form is MD5 whatever the configuration says
  EXPECT_EQ(Await([&](auto cb) { api_->AddFeedback(info, cb); })["errcode"], "OK");
  const auto entry = Requests("feedback").at(0);
  EXPECT_EQ(entry["verdict"], "ok");
  const auto& body = entry["json"];
  EXPECT_EQ(body.size(), 14u);
  // The list is joined with commas into one string, so three entries travel as "a,b,c".
  EXPECT_EQ(body["screenShot"], "a,b,c");
  EXPECT_EQ(body["desc"], "描述");
  EXPECT_EQ(body["xLog"], "");
  EXPECT_EQ(entry["body"], body.dump());  // compact, sorted keys, UTF-8 unescaped
  const std::string timestamp = entry["query"][1][1];
  EXPECT_EQ(timestamp.size(), 13u);
  // Thirteen digits ending in 000: the time is written in milliseconds but has the precision of
  // whole seconds.
  EXPECT_EQ(timestamp.substr(10), "000");

  info.screenShot.clear();
  Await([&](auto cb) { api_->AddFeedback(info, cb); });
  // An empty list gives an empty string, not a missing member. The index is 1 because the log
  // still holds the first request.
  EXPECT_EQ(Requests("feedback").at(1)["json"]["screenShot"], "");
}

struct FeedbackCase {
  const char* name;
  json action;
  // What the callback must receive; nullptr stands for a JSON null.
  json expected;
};

class FeedbackReplies : public OpenApiFixture, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(FeedbackReplies, ReachTheCallbackOnce) {
  server_->Rule({{"endpoint", "feedback"}}, GetParam().action);
  EXPECT_EQ(Await([&](auto cb) { api_->AddFeedback(FeedbackInfo{}, cb); }), GetParam().expected);
}

// The substitute answer for a failed request whose body is not JSON. The upload tests compare with
// it too, so its members and text must match the client's exactly.
const json kUnavailable = {{"data", json::object()}, {"errcode", "VZ_SERVICE_EXCEPTION"}, {"error", "服务不可用"}};

// A JSON body reaches the callback unchanged on 200 and on 500 alike. A body that does not parse
// gives null on 200, but kUnavailable on 500, whether it is HTML or empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackReplies,
    ::testing::Values(
        FeedbackCase{"ErrcodeOn200", {{"json", {{"errcode", "E"}}}}, {{"errcode", "E"}}},
        FeedbackCase{"NotJsonOn200", {{"body", "<html/>"}}, nullptr},
        FeedbackCase{"JsonOn500", {{"status", 500}, {"json", {{"errcode", "X"}, {"error", "Y"}}}},
                     {{"errcode", "X"}, {"error", "Y"}}},
        FeedbackCase{"HtmlOn500", {{"status", 500}, {"body", "<html/>"}}, kUnavailable},
        FeedbackCase{"EmptyOn500", {{"status", 500}, {"body", ""}}, kUnavailable}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- file upload

class UploadTest : public OpenApiFixture {
 protected:
  // The base set-up runs first, because it creates the client and resets the configuration.
  void SetUp() override {
    OpenApiFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.filePath("shot.png");
    // Eight signature bytes and 64 of filler make 72 bytes, the size the upload test expects for
    // the part.
    WriteFile(file_, "\x89PNG\r\n\x1a\n" + QByteArray(64, 'x'));
  }
  // Header names are compared without regard to case. The marker "<absent>" keeps a missing header
  // apart from one with an empty value.
  static std::string PartHeader(const json& part, const std::string& name) {
    for (const auto& kv : part["headers"]) {
      if (QString::fromStdString(kv[0]).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return kv[1];
    }
    return "<absent>";
  }
  // Removes the folder and its files when the fixture is destroyed, so each test has its own.
  QTemporaryDir dir_;
  QString file_;
};

TEST_F(UploadTest, NetdiskIdIsTheLastPieceOfThePath) {
  // The id is whatever follows the last slash: "a/b/c123" gives "c123", and "c9" has no slash and
  // is taken whole. An empty path gives an empty id and is still reported as OK.
  const std::pair<const char*, const char*> cases[] = {{"a/b/c123", "c123"}, {"c9", "c9"}, {"", ""}};
  for (const auto& [path, id] : cases) {
    server_->Command({{"cmd", "state"}, {"key", "upload_path"}, {"value", path}});
    const auto answer = Await([&](auto cb) { api_->UploadFile(file_, "", cb); });
    EXPECT_EQ(answer, json({{"data", {{"netdiskID", id}}}, {"errcode", "OK"}, {"error", ""}})) << path;
  }
  const auto entry = Requests("upload").at(0);
  EXPECT_EQ(entry["verdict"], "ok");
  EXPECT_EQ(entry["query"][2], json::array({"originId", ""}));
  ASSERT_EQ(entry["parts"].size(), 1u);
  const auto& part = entry["parts"][0];
  EXPECT_EQ(PartHeader(part, "content-disposition"), "form-data; name=\"file\"; filename=\"shot.png\"");
  // This endpoint gets the part without a content type, while the old one is sent image/png, as
  // the fallback test shows.
  EXPECT_EQ(PartHeader(part, "content-type"), "<absent>");
  EXPECT_EQ(PartHeader(part, "content-length"), "72");
  EXPECT_EQ(part["size"], 72);
  EXPECT_EQ(Header(entry, "file-name"), "<absent>");
}

TEST_F(UploadTest, NotFoundFallsBackOnceToTheOldEndpoint) {
  // The 404 is what triggers the second attempt; the 500 answers in the next test do not.
  server_->Rule({{"endpoint", "upload"}}, {{"status", 404}, {"body", ""}}, 1);
  server_->Command({{"cmd", "state"}, {"key", "netdisk_id"}, {"value", "old-9"}});
  const auto answer = Await([&](auto cb) { api_->UploadFile(file_, "named.png", cb); });
  // The old endpoint's id is delivered in the same shape as a normal upload, so a caller cannot
  // tell which endpoint answered.
  EXPECT_EQ(answer, json({{"data", {{"netdiskID", "old-9"}}}, {"errcode", "OK"}, {"error", ""}}));
  // Although a name was passed, the first request does not carry it; the header belongs to the old
  // endpoint alone.
  EXPECT_EQ(Header(Requests("upload").at(0), "file-name"), "<absent>");
  const auto old = Requests("upload-old").at(0);
  EXPECT_EQ(old["verdict"], "ok");
  EXPECT_EQ(Header(old, "file-name"), "named.png");
  EXPECT_EQ(PartHeader(old["parts"][0], "content-type"), "image/png");
}

TEST_F(UploadTest, OtherFailuresDoNotFallBack) {
  server_->Rule({{"endpoint", "upload"}}, {{"status", 500}, {"json", {{"errcode", "X"}}}}, 1);
  EXPECT_EQ(Await([&](auto cb) { api_->UploadFile(file_, "", cb); }), json({{"errcode", "X"}}));
  server_->Rule({{"endpoint", "upload"}}, {{"status", 500}, {"body", "oops"}}, 1);
  EXPECT_EQ(Await([&](auto cb) { api_->UploadFile(file_, "", cb); }), kUnavailable);
  server_->Rule({{"endpoint", "upload-old"}}, {{"status", 500}, {"body", ""}}, 1);
  EXPECT_EQ(Await([&](auto cb) { api_->UploadFileOld(file_, "", cb); }), kUnavailable);
  // The single logged request is the direct UploadFileOld call above, so neither failed UploadFile
  // reached the old endpoint.
  EXPECT_EQ(Requests("upload-old").size(), 1u);
}

TEST_F(UploadTest, MissingFileSendsNothingAndAnswersNothing) {
  int calls = 0;
  // Await cannot be used for these calls: its loop ends only in the callback, which does not come
  // for a missing file.
  api_->UploadFile(dir_.filePath("missing.png"), "", [&](const json&) { ++calls; });
  api_->UploadFileOld(dir_.filePath("missing.png"), "", [&](const json&) { ++calls; });
  // Nothing was sent: the next request is the first one the server sees.
  Await([&](auto cb) { api_->SearchApp("", cb); });
  EXPECT_EQ(calls, 0);
  const auto log = server_->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["endpoint"], "search");
}

// ---- privacy documents

class PrivacyTest : public OpenApiFixture {
 protected:
  // Sets the applet and the configured app id separately; the privacy paths take their id from the
  // applet.
  void SetUp() override {
    OpenApiFixture::SetUp();
    domain::Applet applet;
    applet.appId = "app1";
    service::VelTorService::GetInstance().SetAppletInfo(applet);
    Config().app_id_ = "app1";
  }
  // The applet lives in the process-wide service, so it is taken out again by hand before another
  // test runs.
  void TearDown() override {
    auto& context = service::VelTorService::GetInstance();
    context.applet_ = domain::Applet{};
    context.has_applet_ = false;
  }
  QString Setting() {
    QSignalSpy done(api_.get(), &VeltorOpenApi::GetAppletPrivacyDone);
    api_->GetAppletPrivacy();
    EXPECT_TRUE(done.wait(kWaitMs));
    return done.isEmpty() ? QString("<none>") : done[0][0].toString();
  }
  // Waits for the done signal, which also follows a failed fetch; whether the page was written has
  // to be read from the file.
  void Page() {
    QSignalSpy done(api_.get(), &VeltorOpenApi::GetPrivacyPageFileDone);
    api_->GetPrivacyPageFile();
    EXPECT_TRUE(done.wait(kWaitMs));
  }
  static QString PagePath() { return util::PathUtil::MakeAppletCodeDir() + "/privacy_guide_page.html"; }
  static QByteArray PageText() {
    QFile file(PagePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
};

TEST_F(PrivacyTest, SettingIsHandedOnAsTextAndFailuresAsEmptyText) {
  server_->Command({{"cmd", "state"}, {"key", "privacy_setting"}, {"appId", "app1"},
                    {"value", {{"errcode", "OK"}, {"data", {{"x", 1}}}}}});
  // Connected before Setting() adds its own spy, so two receivers are listening when the answer
  // arrives.
  QSignalSpy second(api_.get(), &VeltorOpenApi::GetAppletPrivacyDone);
  EXPECT_EQ(Setting(), R"({"data":{"x":1},"errcode":"OK"})");
  EXPECT_EQ(second.count(), 1) << "every receiver sees the one answer";
  EXPECT_EQ(Requests("privacy-setting").at(0)["verdict"], "ok");

  server_->Rule({{"endpoint", "privacy-setting"}}, {{"body", "plain text"}}, 1);
  EXPECT_EQ(Setting(), "plain text");
  // Seven bytes with a zero byte after the third: the text handed on stops there, at "abc". Base64
  // carries the zero byte to the server inside the JSON rule.
  server_->Rule({{"endpoint", "privacy-setting"}}, {{"body_b64", QByteArray("abc\0def", 7).toBase64().toStdString()}}, 1);
  EXPECT_EQ(Setting(), "abc");
  server_->Rule({{"endpoint", "privacy-setting"}}, {{"status", 500}, {"json", {{"errcode", "X"}}}}, 1);
  EXPECT_EQ(Setting(), "");
}

TEST_F(PrivacyTest, SettingFollowsTheConfiguredPrefixWhileThePageKeepsItsOwn) {
  Config().api_path_ = "/api/v9/alt";
  Setting();
  Page();
  QStringList paths;
  for (const auto& entry : server_->Log()) paths << QString::fromStdString(entry["path"]);
  // The whole log is compared, so this also proves that exactly two requests were sent, in this
  // order.
  EXPECT_EQ(paths, (QStringList{"/api/v9/alt/runtime/privacy/setting/get/app1",
                                "/api/v1/zeb/runtime/privacy/doc/get/app1"}));
}

TEST_F(PrivacyTest, WithoutAnAppletBothPathsEndAfterGet) {
  // Blanks the applet while Config().app_id_ stays "app1". The paths then end without an id, which
  // shows that it is not taken from the configuration.
  service::VelTorService::GetInstance().applet_ = domain::Applet{};
  Setting();
  Page();
  QStringList paths;
  for (const auto& entry : server_->Log()) paths << QString::fromStdString(entry["path"]);
  EXPECT_EQ(paths, (QStringList{"/api/v1/zeb/runtime/privacy/setting/get/",
                                "/api/v1/zeb/runtime/privacy/doc/get/"}));
}

// The stored page begins with the UTF-8 byte-order mark, which names its encoding to the view.
TEST_F(PrivacyTest, PageIsWrittenReplacedWholeAndKeptOnFailure) {
  const QByteArray mark("\xEF\xBB\xBF");
  // Clears away a page from an earlier run, so the text read below can only come from this
  // request.
  QDir(util::PathUtil::MakeAppletCodeDir()).removeRecursively();
  server_->Command({{"cmd", "state"}, {"key", "privacy_doc"}, {"appId", "app1"}, {"value", "<p>第一版 long text</p>"}});
  Page();
  EXPECT_EQ(PageText(), mark + QByteArray("<p>第一版 long text</p>"));
  // The mask covers Qt's read, write and execute bits for group and others; the owner and user
  // bits lie outside it.
  EXPECT_EQ(QFile::permissions(PagePath()) & 0x0077, 0) << "private to the user";

  // A text that brings its own mark keeps one.
  server_->Command({{"cmd", "state"}, {"key", "privacy_doc"}, {"appId", "app1"}, {"value", "\uFEFF<p>2</p>"}});
  Page();
  // The new text is shorter than the first, so a tail of the old page would show here, as would a
  // doubled mark.
  EXPECT_EQ(PageText(), mark + QByteArray("<p>2</p>"));

  // The body holds a usable htmlStr, but the 500 status must keep "bad" out of the file.
  server_->Rule({{"endpoint", "privacy-doc"}}, {{"status", 500}, {"json", {{"data", {{"htmlStr", "bad"}}}}}}, 1);
  Page();
  EXPECT_EQ(PageText(), mark + QByteArray("<p>2</p>"));
  // Here the status raises no error and the body is at fault; the stored page must survive this as
  // well.
  server_->Rule({{"endpoint", "privacy-doc"}}, {{"body", "not json"}}, 1);
  Page();
  EXPECT_EQ(PageText(), mark + QByteArray("<p>2</p>"));
}

// ---- device report

TEST_F(ServicesTest, DeviceReportDescribesTheHostAndSignsTheBodyDigest) {
  Config().app_ = {{"name", "Host"}, {"version", "2.1"}};
  // The report has an address of its own, set apart from the configured domain.
  api_->SetPerformanceReportUrl(server_->Url());
  api_->PublicReport();
  // PublicReport takes no callback, so the count of 1 makes Requests run the event loop until the
  // report is logged.
  const auto entry = Requests("device-report", 1).at(0);
  EXPECT_EQ(entry["verdict"], "ok");  // signature, nonce and millisecond timestamp checked there
  const auto& body = entry["json"];
  EXPECT_EQ(body["app_info"], json({{"app_id", ""},
                                    {"app_version", "2.1"},
                                    {"name", "Host"},
                                    {"sdk_key", "test-sdk-key"},
                                    {"sdk_version", "1.7.3"}}));
  EXPECT_EQ(body["device_info"]["imei"], "");
  EXPECT_EQ(body["device_info"]["screen_size"], "0*0");  // no screen in this process
  EXPECT_TRUE(body["report_time"].is_number_integer());
  // The body sent must equal the compact dump with sorted keys, byte for byte.
  EXPECT_EQ(entry["body"], body.dump());
}

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
