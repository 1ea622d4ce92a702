// Modules that answer by themselves: system values, sealed texts, timing records, the
// user's information from the host.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>

#include "api_test_support.h"
#include "apis/api_manager.h"
#include "apis/api_seams.h"
#include "apis/authorize_grants.h"
#include "apis/host_proxy.h"
#include "apis/window_metrics_source.h"
#include "app/performance_recorder.h"
#include "app/sealed_text.h"
#include "app/translate_service.h"
#include "resources/resources_init.h"

namespace {

using namespace veltor_test;
using com::quandrel::veltor::domain::kPageNormal;
using com::quandrel::veltor::service::ApiManager;
using com::quandrel::veltor::service::ApiSeams;
using com::quandrel::veltor::service::AuthorizeGrants;
using com::quandrel::veltor::service::HostProxy;
using com::quandrel::veltor::service::WindowMetrics;
using com::quandrel::veltor::service::WindowMetricsSource;

// Reports whatever the test last wrote into metrics, so the window can change between two calls to
// the same registry.
class FixedWindow : public WindowMetricsSource {
 public:
  WindowMetrics Metrics() const override { return metrics; }
  WindowMetrics metrics;
};

class ModulesTest : public ::testing::Test {
 protected:
  // Passing a slot selects the synchronous road. The slot starts as null and stays so if nothing
  // writes to it.
  Json Sync(const QString& name, const Json& params = Json::object()) {
    auto request = Call(name, params);
    Json slot;
    registry_.Dispatch(request, answers_.Function(), &slot);
    return slot;
  }
  // A null slot selects the asynchronous road. The returned data is the newest answer on record,
  // which belongs to an earlier call when this one stays silent, so tests of silence compare the
  // count instead.
  Json Async(const QString& name, const Json& params = Json::object()) {
    auto request = Call(name, params);
    registry_.Dispatch(request, answers_.Function(), nullptr);
    return answers_.LastData();
  }

  // The order of these members matters: the configuration and targets are in place before the
  // registry is built from page_, and the registry is destroyed before them.
  ConfigScope config_;
  Targets targets_;
  Answers answers_;
  std::shared_ptr<PageModel> page_ = Page(kPageNormal);
  ApiManager registry_{page_};
};

class SystemInfoTest : public ModulesTest {
 protected:
  void SetUp() override {
    // Each measure has a value of its own, so a field filled from the wrong one shows up in the
    // comparisons.
    window_.metrics.geometry = QRect(10, 20, 414, 736);
    window_.metrics.titleBarHeight = 50;
    window_.metrics.titleBarHidden = false;
    window_.metrics.tabBarHeight = 60;
    // The seam keeps a pointer to a member of this fixture, so TearDown has to take it back.
    ApiSeams::Get().window = &window_;
    // The resources are registered first because the next step loads the built-in language from
    // the built-in folder.
    VeltorInitRuntimeResources();
    ASSERT_TRUE(translator_.Load(com::quandrel::veltor::util::TranslateService::kBuiltInLanguage,
                                 com::quandrel::veltor::util::TranslateService::kBuiltInFolder));
    QCoreApplication::installTranslator(&translator_);
  }
  void TearDown() override {
    // Both settings are application-wide and point into this fixture. GoogleTest runs TearDown
    // before it destroys the fixture, also after a failed SetUp, so neither pointer is left
    // dangling.
    ApiSeams::Get().window = nullptr;
    QCoreApplication::removeTranslator(&translator_);
  }

  FixedWindow window_;
  com::quandrel::veltor::util::TranslateService translator_;
};

TEST_F(SystemInfoTest, SystemInfoDescribesDesktopWindowAndApplet) {
  ConfigScope::Config().settings_["title_bar.height"] = "48";
  ConfigScope::Config().app_.insert("version", "2.0");
  const Json info = Sync("getSystemInfoSync");
  const QRect primary = QGuiApplication::primaryScreen()->geometry();
  const std::string product = QSysInfo::productType().toStdString();
  EXPECT_EQ(info["windowWidth"], 414);
  EXPECT_EQ(info["windowHeight"], 736);
  // The top is the window's y plus the title bar setting, 20 + 48 = 68, and the bottom is 68 + 736
  // = 804; the right edge is 10 + 414 = 424. The 50 from the window's metrics plays no part here
  // and appears as navBarHeight.
  EXPECT_EQ(info["safeArea"], (Json{{"left", 10}, {"top", 68}, {"right", 424}, {"bottom", 804}, {"width", 414},
                                    {"height", 736}}));
  EXPECT_EQ(info["screenWidth"], primary.width());
  EXPECT_EQ(info["screenHeight"], primary.height());
  EXPECT_EQ(info["brand"], product);
  EXPECT_EQ(info["platform"], product);
  EXPECT_EQ(info["model"], product + " " + QSysInfo::currentCpuArchitecture().toStdString());
  EXPECT_EQ(info["language"], "zh_CN");
  EXPECT_EQ(info["appVersion"], "2.0");
  EXPECT_EQ(info["deviceId"], "");  // nothing records device values on this platform
  EXPECT_EQ(info["navBarHeight"], 50);
  EXPECT_EQ(info["tabBarHeight"], 60);
  // Zero under this name, while getWindowInfo reports the title bar setting as its
  // statusBarHeight.
  EXPECT_EQ(info["statusBarHeight"], 0);
  EXPECT_EQ(info["SDKVersion"], "");  // no base library yet
  EXPECT_EQ(info["frameworkVersion"], "");
  EXPECT_EQ(info["version"], "1.7.3");
  EXPECT_EQ(info["inVelChat"], true);
  // Only the type is checked, because the ratio depends on the screen the test runs on.
  EXPECT_TRUE(info["pixelRatio"].is_number_float());
  // The exact count catches a field that is added or dropped without a check of its own; it has to
  // change together with the module.
  EXPECT_EQ(info.size(), 25u);
  // The asynchronous name answers the same object through the success callback.
  EXPECT_EQ(Async("getSystemInfo"), info);
}

TEST_F(SystemInfoTest, TitleBarHeightFallsBackTo44) {
  struct Row {
    Json setting;
    int height;
  };
  // Zero, a negative number, a word, an empty text and a JSON number instead of a text all fall
  // back to 44. Of these rows only "60", a text holding a positive number, is taken as it is.
  const Row rows[] = {{"0", 44}, {"-5", 44}, {"abc", 44}, {"", 44}, {5, 44}, {"60", 60}};
  for (const Row& row : rows) {
    // The setting changes under a registry that is already running, so the module has to read it
    // on each call and not keep the first value.
    ConfigScope::Config().settings_["title_bar.height"] = row.setting;
    const Json info = Sync("getWindowInfo");
    EXPECT_EQ(info["statusBarHeight"], row.height) << row.setting.dump();
    // With the window at y 20, a height of 44 gives a top of 64 and a bottom of 800; a height of
    // 60 gives 80 and 816.
    EXPECT_EQ(info["safeArea"]["top"], 20 + row.height) << row.setting.dump();
    EXPECT_EQ(info["safeArea"]["bottom"], 20 + row.height + 736) << row.setting.dump();
  }
}

TEST_F(SystemInfoTest, HiddenBarsAndTheWindowsOwnScreen) {
  window_.metrics.titleBarHidden = true;
  // Hiding the title bar sets navBarHeight to 0 although the metrics still hold 50. The tab bar
  // keeps its 60.
  EXPECT_EQ(Sync("getSystemInfoSync")["navBarHeight"], 0);
  EXPECT_EQ(Sync("getSystemInfoSync")["tabBarHeight"], 60);
  const Json info = Sync("getWindowInfo");
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(info["screenWidth"], screen.width());
  EXPECT_EQ(info["screenHeight"], screen.height());
  // This is the window's bare y; the title bar height goes into the top of safeArea only.
  EXPECT_EQ(info["screenTop"], 20);
  EXPECT_EQ(info.size(), 8u);
}

TEST_F(SystemInfoTest, AccountDeviceSettingAndSuperviseInfo) {
  ConfigScope::Service().applet_.version = "3.1";
  EXPECT_EQ(Sync("getAccountInfoSync"),
            (Json{{"data", {{"miniProgram", {{"appId", "vtapp1"}, {"version", "3.1"}, {"envVersion", "release"}}},
                            {"plugin", Json::object()}}}}));
  const Json device = Sync("getDeviceInfo");
  EXPECT_EQ(device["benchmarkLevel"], 1);
  EXPECT_EQ(device.size(), 5u);
  const Json setting = Sync("getSystemSetting");
  // The state of the network depends on the machine, so only the type is fixed here.
  EXPECT_TRUE(setting["wifiEnabled"].is_boolean());
  EXPECT_EQ(setting["bluetoothEnabled"], true);
  EXPECT_EQ(setting["deviceOrientation"].is_string(), true);
  const Json supervise = Async("getSuperviseInfo");
  EXPECT_EQ(supervise["appName"], "");  // no "app" object in the start parameters
  EXPECT_EQ(supervise["imei"], "");
  EXPECT_EQ(supervise.size(), 15u);
  EXPECT_EQ(Async("setEnableDebug"), Json::object());
  EXPECT_EQ(answers_.LastCode(), 0);
  // The synchronous-only names give nothing on the asynchronous road.
  const int answered = answers_.Count();
  for (const char* name : {"getSystemInfoSync", "getWindowInfo", "getAccountInfoSync", "getDeviceInfo", "getSystemSetting"}) {
    Async(name);
  }
  EXPECT_EQ(answers_.Count(), answered);
}

TEST_F(ModulesTest, Sm4EncryptSealsWithTheContentCodec) {
  struct Row {
    std::string plain;
    int sealed_length;
  };
  // SM4 works in blocks of 16 bytes and the result is base64. A text of exactly 16 bytes gains a
  // whole block of padding: 32 bytes, 44 characters. "hello" has 5 bytes and 你好 has 6 in UTF-8, so
  // each fits one block: 16 bytes, 24 characters.
  for (const Row& row : {Row{"0123456789abcdef", 44}, Row{"hello", 24}, Row{"你好", 24}}) {
    const Json answer = Async("sm4Encrypt", {{"plainText", row.plain}});
    ASSERT_EQ(answers_.LastCode(), 0) << row.plain;
    const std::string sealed = answer["result"];
    EXPECT_EQ(int(sealed.size()), row.sealed_length) << row.plain;
    EXPECT_EQ(com::quandrel::veltor::util::SealedText::OpenContent(QByteArray::fromStdString(sealed)).toStdString(),
              row.plain);
  }
  // 16 bytes are five groups of three and one byte over, so the last base64 group ends in two "="
  // at positions 22 and 23.
  EXPECT_EQ(Async("sm4Encrypt", {{"plainText", "hello"}})["result"].get<std::string>().substr(22), "==");
  for (const Json& params : {Json::object(), Json{{"plainText", ""}}, Json{{"plainText", 5}}}) {
    // A missing, an empty and a non-text value are refused alike. At this level the message stands
    // alone, without the name and ":fail " that the page sees.
    EXPECT_EQ(Async("sm4Encrypt", params), (Json{{"errMsg", "plainText is empty"}})) << params.dump();
    EXPECT_EQ(answers_.LastCode(), 1);
  }
}

TEST_F(ModulesTest, AddPerformanceRecordsEachEntryAndAnswersSynchronously) {
  auto& recorder = com::quandrel::veltor::util::PerformanceRecorder::GetInstance();
  // The recorder is shared by the whole process and may already hold records, so the new ones are
  // found by counting from here.
  const int before = recorder.Records().size();
  // The first entry mixes text and numbers: "250" is read as 250. The second has values of the
  // wrong type, which become "" and 0 while the entry itself is still recorded.
  const Json entries = {{{"entryType", "navigation"}, {"name", "a"}, {"startTime", "250"}, {"endTime", 300}, {"duration", 50}},
                        {{"entryType", 5}, {"startTime", true}}};
  EXPECT_EQ(Sync("addPerformance", {{"performances", entries}}), Json());
  const auto records = recorder.Records();
  ASSERT_EQ(records.size(), before + 2);
  EXPECT_EQ(records[before].name, "a");
  EXPECT_EQ(records[before].startTime, 250);
  EXPECT_EQ(records[before].endTime, 300);
  EXPECT_EQ(records[before].duration, 50);
  EXPECT_EQ(records[before + 1].entryType, "");
  EXPECT_EQ(records[before + 1].startTime, 0);
  // An empty list and a missing list both add nothing, so the size stays at before + 2.
  Sync("addPerformance", {{"performances", Json::array()}});
  Sync("addPerformance");
  EXPECT_EQ(recorder.Records().size(), before + 2);
  EXPECT_EQ(answers_.Count(), 0);
}

// Answers each proxy call the way the test says, later, on the main thread.
class ScriptedProxy : public HostProxy {
 public:
  void RequestProxyMethod(const QString& method, const Json& params, Callback callback) override {
    methods.push_back(method.toStdString() + " " + params.dump());
    // The zero timer fires from the event loop, so the module gets its answer after
    // RequestProxyMethod has returned. timed_out and data are read only then, through this, so the
    // proxy has to outlive a pending timer.
    QTimer::singleShot(0, [this, callback] { callback(timed_out, data); });
  }
  std::vector<std::string> methods;
  bool timed_out = false;
  Json data = {{"nickName", "vt user"}};
};

class UserInfoTest : public ModulesTest {
 protected:
  void SetUp() override { ApiSeams::Get().host_proxy = &proxy_; }
  void TearDown() override { ApiSeams::Get().host_proxy = nullptr; }

  // A consented call, run until the module has had its turn on the main loop.
  void Consented(const QString& name, const Json& params = Json::object()) {
    // The grant is tied to the view, the name and callback id 7, which Call() gives by default.
    // The registry wants both this grant and "auth" in the arguments; with one missing the call
    // would go to the window.
    AuthorizeGrants::GetInstance().Record(page_->id, name, 7);
    Json with_auth = params;
    with_auth["auth"] = true;
    auto request = Call(name, with_auth);
    registry_.Dispatch(request, answers_.Function(), nullptr);
    EXPECT_EQ(answers_.Count(), answered_);  // nothing is answered inside the dispatch
    // Lets the proxy's timer fire and the module's answer arrive. answered_ then keeps the new
    // count, so a test can make several calls in a row.
    RunPostedTasks();
    answered_ = answers_.Count();
  }

  ScriptedProxy proxy_;
  int answered_ = 0;
};

TEST_F(UserInfoTest, TheHostsAnswerIsTheCallsAnswer) {
  Consented("getUserProfile");
  // The request wanted from the host is named inside the arguments: webapi_getuserinfo becomes the
  // proxy method get_user_info.
  Consented("operateVCData", {{"data", {{"api_name", "webapi_getuserinfo"}}}});
  EXPECT_EQ(proxy_.methods, (std::vector<std::string>{"get_user_profile {}", "get_user_info {}"}));
  ASSERT_EQ(answers_.Count(), 2);
  EXPECT_EQ(answers_.LastCode(), 0);
  EXPECT_EQ(answers_.LastData(), (Json{{"nickName", "vt user"}}));
}

TEST_F(UserInfoTest, AHostThatDoesNotAnswerInTimeFailsTheCall) {
  proxy_.timed_out = true;
  proxy_.data = Json::object();
  Consented("getUserProfile");
  ASSERT_EQ(answers_.Count(), 1);
  EXPECT_EQ(answers_.LastCode(), 1);
  // On a timeout the module gives its own message with the failure code, not the host's data.
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "timeout"}}));
}

TEST_F(UserInfoTest, OtherRequestsOfOperateVCDataAreNotAnswered) {
  Consented("operateVCData", {{"data", {{"api_name", "webapi_other"}}}});
  Consented("operateVCData");
  // Neither an unknown api_name nor missing arguments get as far as the host, and the caller hears
  // nothing, not even a failure.
  EXPECT_TRUE(proxy_.methods.empty());
  EXPECT_EQ(answers_.Count(), 0);
}

TEST_F(UserInfoTest, WithoutConsentTheCallGoesToTheWindowFirst) {
  auto request = Call("getUserProfile");
  registry_.Dispatch(request, answers_.Function(), nullptr);
  // With neither "auth" nor a grant, the registry sends the window an "authorize" request that
  // carries the API's scope.
  ASSERT_EQ(targets_.window.records.size(), 1u);
  EXPECT_EQ(Json::parse(targets_.window.records[0].paramsString.toStdString())["scope"], "scope.userInfo");
}

TEST_F(UserInfoTest, WithoutTheRuntimeLinkTheCallFails) {
  // The registry was built before SetUp set this pointer, so the module looks it up when it is
  // called and finds null. Consented also checks that this failure comes after the dispatch has
  // returned.
  ApiSeams::Get().host_proxy = nullptr;
  Consented("getUserProfile");
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "host link unavailable"}}));
}

}  // namespace
