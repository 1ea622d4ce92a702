// The privacy records against the stand-in platform server and a real settings database.
// The service is one object per process: the first test sees the first refresh.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSignalSpy>

#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "device_test_bed.h"
#include "fake_open_api_link.h"
#include "fake_platform_server.h"
#include "service/privacy_service.h"
#include "storage/database_manager.h"
#include "storage/settings_repository.h"

namespace device_test {
namespace {

using veltor::api::VeltorOpenApi;
using veltor::api::api_test::FakeOpenApiLink;
using veltor::service::PrivacyService;
using veltor::service::SettingsRepository;
using veltor::test::FakePlatformServer;

// Checks the authorisation and about records that the privacy service builds from three sources:
// the declaration on the platform server, the decisions in the settings database and the documents
// a host may supply through the link. A test sets up these sources with Declare, Decide and
// proxy_answers, runs Refresh so that a new declaration is loaded, and then asks for a record. The
// service, its configuration and the database outlive each test, while the API object and its link
// are made anew, so SetUp attaches them and TearDown must detach them.
PrivacyService& Privacy() { return PrivacyService::GetInstance(); }

class PrivacyServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The database of the binary's own data root, opened once like the program does.
    veltor::service::DatabaseManager::GetInstance().Open();
    server_ = new FakePlatformServer;
    ASSERT_TRUE(server_->Start()) << server_->Error().toStdString();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    auto& context = veltor::service::VelTorService::GetInstance();
    auto& config = context.GetConfig();
    config.domain_ = server_->Url();
    config.api_path_ = QString::fromLatin1(veltor::service::BootConfigFields::kApiPath);
    config.sdk_key_ = "test-sdk-key";
    config.secret_ = "test-secret";
    config.encryption_type_ = 1;
    // The configuration is shared by the whole process, so the table is filled by the first test
    // and kept by the later ones.
    if (config.param_table_.empty()) com::quandrel::veltor::wrapper::InitVelTorParams(config.param_table_);
    // These applet fields come back in the about record, where the two tags are joined into one
    // text.
    context.applet_.name = QStringLiteral("示例");
    context.applet_.groupName = QStringLiteral("group");
    context.applet_.appTag = QStringList{"a", "b"};
    context.applet_.privacySettingType = 2;
    server_->ClearRules();
    // A new link starts with no host answers and no recorded requests, so the count in the last
    // test covers that test alone.
    link_ = std::make_shared<FakeOpenApiLink>();
    open_api_.SetLink(link_);
    Privacy().SetOpenApi(&open_api_);
  }
  // open_api_ is destroyed with the fixture but the service is not, so its pointer has to be
  // cleared first.
  void TearDown() override { Privacy().SetOpenApi(nullptr); }

  // Changes only what the server will reply. The service goes on using the declaration it has
  // until the next refresh.
  void Declare(const Json& body) {
    server_->Command({{"cmd", "state"}, {"key", "privacy_setting"}, {"appId", kAppId.toStdString()}, {"value", body}});
  }
  // Runs one refresh to its end, so that the next request sees its declaration.
  void Refresh() {
    // The spy exists before the refresh starts, and its wait counts only signals that arrive after
    // it begins. Fetching the page file is taken as the last step of a refresh.
    QSignalSpy page(&open_api_, &VeltorOpenApi::GetPrivacyPageFileDone);
    Privacy().UpdatePrivacyData();
    ASSERT_TRUE(page.wait(kWaitMs));
  }
  static void Decide(const char* key, const char* value) {
    // The key is made of the applet id, the word authorize and the name of the permission. A
    // stored "accept" is reported as status 1, "reject" as 2, and no usable decision as 0.
    SettingsRepository::SetByAppstore("all", kAppId + ":authorize:" + key, value);
  }
  // Turns the callback into a return value by running the event loop until it has been called. The
  // check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  Json Alert(const QString& scope) {
    Json record;
    bool done = false;
    Privacy().GetPrivacyAlertInfo(scope, nullptr, [&](const Json& value) {
      record = value;
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    return record;
  }

  AppletRoot root_;
  VeltorOpenApi open_api_;
  std::shared_ptr<FakeOpenApiLink> link_;
  static FakePlatformServer* server_;
};

FakePlatformServer* PrivacyServiceTest::server_ = nullptr;

TEST_F(PrivacyServiceTest, WaitingRequestsAreAllAnsweredInOrderAndAFailedFetchAsks) {
  // Makes the declaration fetch fail with status 500. The waiting requests must still be answered,
  // just without any purpose text. The test relies on no refresh having finished before it, so it
  // has to stay the first one.
  server_->Rule({{"endpoint", "privacy-setting"}}, {{"status", 500}, {"json", {{"errcode", "X"}}}}, 1);
  // Only the camera has a decision. The microphone has none, which is why the two records end with
  // different statuses.
  Decide("camera", "accept");
  QSignalSpy records(&Privacy(), &PrivacyService::GetPrivacyPageDataDone);
  QStringList order;
  Privacy().GetPrivacyAlertInfo("scope.record", nullptr, [&](const Json&) { order << "record"; });
  Privacy().GetPrivacyAlertInfo("scope.camera", nullptr, [&](const Json&) { order << "camera"; });
  EXPECT_TRUE(order.isEmpty());  // both wait for the first refresh
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, kWaitMs));
  EXPECT_EQ(order, (QStringList{"record", "camera"}));
  // The signal is sent once for each request, in the same order as the callbacks, so records[0]
  // belongs to the microphone and records[1] to the camera.
  ASSERT_EQ(records.count(), 2);
  const Json record = records[0][0].value<Json>();
  // Nothing is granted without a declaration: the dialog is asked for, with an empty purpose.
  EXPECT_EQ(record, (Json{{"custom_doc_name", ""}, {"custom_doc_url", ""}, {"custom_auth_title", ""}, {"custom_auth_content", ""},
                          {"authorize_title", "访问你的麦克风"}, {"authorize_message", ""}, {"authorize_type", "访问你的麦克风"},
                          {"authorize_key", "microphone"}, {"authorize_status", 0}}));
  // A stored decision still counts.
  EXPECT_EQ(records[1][0].value<Json>()["authorize_status"], 1);
}

TEST_F(PrivacyServiceTest, ScopesTheirPurposesAndStoredDecisions) {
  // The declaration names a purpose for each kind of data, not for each scope. Several scopes can
  // therefore share one text.
  Declare({{"errcode", "ok"}, {"data", {{"userMessageType", {{"locationMes", "导航"}, {"userMes", "账号"}}},
                                        {"customDocName", "doc"}, {"customDocUrl", "https://doc.invalid"}}}});
  Refresh();
  Decide("locationMes", "accept");
  const Json fuzzy = Alert("scope.userFuzzyLocation");
  EXPECT_EQ(fuzzy["authorize_status"], 1);
  EXPECT_EQ(fuzzy["authorize_message"], "导航");
  EXPECT_EQ(fuzzy["authorize_title"], "获取你的位置信息");
  EXPECT_EQ(fuzzy["custom_doc_url"], "");  // the declaration's document is the about page's
  // Replaces the stored "accept". No refresh follows, so the changed status shows that decisions
  // are read for each request and not kept with the declaration.
  Decide("locationMes", "reject");
  // A different location scope than before, but it uses the same locationMes decision and so
  // reports the rejection as 2.
  EXPECT_EQ(Alert("scope.userLocationBackground")["authorize_status"], 2);
  Decide("userMes", "accept");
  const Json user = Alert("scope.userInfo");
  EXPECT_EQ(user["authorize_status"], 0);  // asked every time
  // The purpose comes from userMes, as for the user's profile, while the record carries a key of
  // its own, phoneNumber.
  const Json phone = Alert("scope.getPhoneNumber");
  EXPECT_EQ(phone["authorize_message"], "账号");
  EXPECT_EQ(phone["authorize_key"], "phoneNumber");
  // A scope the service does not know is still answered, with an empty title and key and status 0,
  // so a caller is not left waiting.
  const Json other = Alert("scope.unknown");
  EXPECT_EQ(other["authorize_title"], "");
  EXPECT_EQ(other["authorize_key"], "");
  EXPECT_EQ(other["authorize_status"], 0);
}

TEST_F(PrivacyServiceTest, AboutRecordAndTheHostsDocuments) {
  // This reply has no errcode, and its data is used all the same.
  Declare({{"data", {{"customDocName", "own doc"}, {"customDocUrl", "https://own.invalid"}}}});
  Refresh();
  // The host offers a document name too, yet the about record below shows "own doc": there the
  // applet's declaration takes precedence.
  link_->proxy_answers["privacy_about_info"] = Json{{"customDocName", "host doc"}};
  Json about;
  Privacy().GetAboutPagePrivacyData([&about](const Json& value) { about = value; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !about.is_null(); }, kWaitMs));
  const QString code = veltor::util::PathUtil::MakeAppletCodeDir();
  // Fields without a value stay in baseInfo as empty strings, so every entry keeps its position in
  // the list.
  EXPECT_EQ(about, (Json{{"logo", (code + "/logo.png").toStdString()},
                         {"appletName", "示例"},
                         {"appletGroupName", "group"},
                         {"privacyGuideLink", (code + "/privacy_guide_page.html#").toStdString()},
                         {"privacySettingType", 2},
                         {"baseInfo", {"group", "", "1.0.2", "", "a、b"}},
                         {"customDocName", "own doc"},
                         {"customDocUrl", "https://own.invalid"}}));

  // The authorisation record takes the host's fields, even alone.
  link_->proxy_answers["privacy_alert_info"] = Json{{"customDocName", "host doc"}, {"customAuthTitle", 7}};
  // The host's name is used although it sent no address, and the gap is not filled from the
  // declaration, which does have one. The title 7 is not a string and so counts as empty.
  const Json alert = Alert("scope.camera");
  EXPECT_EQ(alert["custom_doc_name"], "host doc");
  EXPECT_EQ(alert["custom_doc_url"], "");
  EXPECT_EQ(alert["custom_auth_title"], "");
}

TEST_F(PrivacyServiceTest, AHostThatNeverAnswersCountsAsEmptyAfterItsLimit) {
  link_->proxy_answers["privacy_alert_info"] = std::nullopt;  // registered, never answers
  // The limit for the host's answer, kept short so that the test can sit it out within kWaitMs.
  link_->timeout_ms = 300;
  QStringList order;
  Privacy().GetPrivacyAlertInfo("scope.camera", nullptr, [&](const Json& record) {
    // The document name is put in front of the entry to check it along with the order. An empty
    // name gives "camera"; one left over from an earlier host answer would give something like
    // "host doccamera".
    order << QString::fromStdString(record["custom_doc_name"].get<std::string>() + "camera");
  });
  Privacy().GetPrivacyAlertInfo("scope.record", nullptr, [&](const Json&) { order << "record"; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, kWaitMs));
  EXPECT_EQ(order, (QStringList{"camera", "record"}));
  // The host was asked once for each of the two records, so the first silence does not stop the
  // service from asking again.
  EXPECT_EQ(link_->requested.size(), 2u);
}

}  // namespace
}  // namespace device_test
