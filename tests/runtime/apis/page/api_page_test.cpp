// Script API calls made by a real page: the service view's own page calls the registry on
// both roads through the real bridge; a stand-in for the service page runs the answer
// scripts in the view, as the service page does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <cstdio>

#include "api_test_support.h"
#include "apis/api_manager.h"
#include "app/path_util.h"
#include "app/sealed_text.h"
#include "domain/json_util.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_profile.h"
#include "engine_test_run.h"
#include "webview/url_schemes.h"
#include "webview/veltor_web_client.h"
#include "webview/veltor_web_view.h"

namespace {

using namespace veltor_test;
namespace webview = com::quandrel::veltor::webview;
using com::quandrel::veltor::util::PathUtil;

// The page: records every answer script under its callback id, and calls the bridge on both
// roads for the test.
constexpr char kServicePage[] = R"(<!DOCTYPE html><html><body><script>
window.__answers = {};
window.ServiceJSBridge = {
  invokeCallbackHandler: function (id, data) { window.__answers[id] = data; },
  subscribeHandler: function () {}
};
function record(id, name, params, extra) {
  return JSON.stringify({type: "invoke", C: name, command: "postMessage", callbackId: id,
                         paramsString: JSON.stringify(params), extraCommand: extra || ""});
}
window.call = function (id, name, params, extra) {
  VelTorExecuteCommandAsync({request: record(id, name, params, extra)});
};
window.callSync = function (name, params) { return prompt("invoke", record(0, name, params)); };
window.__ready = true;
</script></body></html>)";

// Stands in for the service page: runs the answer scripts in the view, keeps the rest.
class ServicePageStandIn : public QObject {
  Q_OBJECT

 public:
  // Not owned. SetUpTestSuite fills it in right after the view is built and before the wait that
  // lets the page load.
  webview::VelTorWebView* view = nullptr;
  // Messages that were not answer scripts, in order of arrival. The list is not cleared between
  // tests, so a test looks at back() for the newest one.
  std::vector<VelTorBridgeModel> others;

 public slots:
  void OnServiceMessage(const VelTorBridgeModel& model) {
    // For an answer script, paramsString is JavaScript source. Running it in the page is what
    // fills window.__answers; without this step Answer() would find nothing to return.
    if (model.extraCommand == QLatin1String("__execute_service_bridge")) {
      view->client()->ExecuteJS(model.paramsString);
      return;
    }
    others.push_back(model);
  }
};

// All tests share one configuration, view and page, built once for the suite. Answers stay in
// window.__answers from test to test, so each asynchronous call needs a callback id that no other
// test uses.
class ApiPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Puts hostA on the host's API list; the forged marker test needs it there for its second call
    // to be forwarded.
    config_ = new ConfigScope(Json{{"apis", {"hostA"}}});
    auto& applet = ConfigScope::Service().applet_;
    applet.version = "1.0";
    applet.fileMd5 = "m5";
    // The whitelist entry is written to match everything, so the refusal checked in
    // RefusalsReachThePageAsFailures comes from the blacklist entry.
    applet.domainWhitelist = {".*"};
    applet.domainBlacklist = {"https://bad.vt.example"};
    code_dir_ = new QString(PathUtil::CurrentAppletCodeDir());
    ASSERT_TRUE(QDir().mkpath(*code_dir_));
    Write(*code_dir_ + "/service.html", kServicePage);
    Write(*code_dir_ + "/a.js", "var a = 1;");
    // A file that exists and can be read but lies outside the code folder, so an empty text for it
    // in loadJsFiles is not just a failed open.
    Write(config_->Root() + "/outside.js", "var secret = 1;");
    stand_in_ = new ServicePageStandIn;
    // Registered before the view is created, so messages meant for the service page have a
    // receiver from the first one on.
    MessageTargets::Instance().Set(MessageTargets::kServicePage, stand_in_);
    com::quandrel::veltor::domain::PageModel model;
    model.kind = com::quandrel::veltor::domain::kPageService;
    model.openType = "old";
    model.id = com::quandrel::veltor::domain::NextViewId();
    view_ = new webview::VelTorWebView(nullptr, model, 400, 300);
    stand_in_->view = view_;
    // The spy is connected before control returns to the event loop; wait() then runs the loop for
    // up to 30 seconds.
    QSignalSpy loaded(view_, &webview::VelTorWebView::DOMContentLoaded);
    ASSERT_TRUE(loaded.wait(30000)) << "the service page did not load";
    // The flag is set by the last statement of the page's script, so true means that the answer
    // table and both call functions exist.
    ASSERT_EQ(Eval("window.__ready === true"), true);
  }
  static void TearDownTestSuite() {
    MessageTargets::Instance().Set(MessageTargets::kServicePage, nullptr);
    delete view_;
    delete stand_in_;
    delete code_dir_;
    delete config_;
  }

  // ASSERT_TRUE returns only from the function it stands in, so after a failed open the caller
  // still goes on. The text is flushed when the QFile goes out of scope.
  static void Write(const QString& path, const char* text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
  }

  // The value of a script run in the page (null when it is not JSON-like).
  static Json Eval(const QString& script) {
    if (!view_->client()) return Json();
    bool done = false;
    QVariant value;
    // The value is turned into text inside the page, so objects cross as one string. The result
    // comes later through the callback, which writes to locals of this frame; that is why the
    // function waits below before it returns.
    view_->client()->ExecuteJS("JSON.stringify(" + script + ")", [&](const QVariant& result) {
      value = result;
      done = true;
    });
    SpinUntil([&] { return done; });
    return com::quandrel::veltor::util::JsonUtil::Parse(value.toString().toStdString());
  }

  // Polls the page until the id has an entry: "|| null" turns a missing entry into null, which
  // keeps the loop going. An answer of 0 or "" would look missing too, so this suits answers that
  // are objects.
  static Json Answer(int id) {
    Json answer;
    SpinUntil([&] { return !(answer = Eval(QString("window.__answers[%1] || null").arg(id))).is_null(); });
    return answer;
  }

  static Json CallSync(const char* name, const Json& params) {
    const QString text = QString::fromStdString(Json(params).dump());
    const Json answer = Eval(QString("window.callSync(\"%1\", %2)").arg(name, text));
    // The prompt's answer is JSON inside JSON: Eval has removed the layer it added itself and left
    // a string, and this parse opens the bridge's own text. get<std::string>() throws if the
    // prompt gave null.
    return com::quandrel::veltor::util::JsonUtil::Parse(answer.get<std::string>());
  }

  static void CallAsync(int id, const char* name, const Json& params, const char* extra = "") {
    // window.call returns nothing, so the comma expression ends in null to give Eval a value. The
    // last three texts go in with one arg() call, so a "%" and digit inside the JSON is not taken
    // for a placeholder. The name and the extra command are not escaped and must hold no quotes.
    Eval(QString("(window.call(%1, \"%2\", %3, \"%4\"), null)")
             .arg(id)
             .arg(name, QString::fromStdString(params.dump()), extra));
  }

  static ConfigScope* config_;
  static QString* code_dir_;
  static ServicePageStandIn* stand_in_;
  static webview::VelTorWebView* view_;
};

// The pointers start as null so that TearDownTestSuite can delete them even when an assertion
// ended SetUpTestSuite early.
ConfigScope* ApiPageTest::config_ = nullptr;
QString* ApiPageTest::code_dir_ = nullptr;
ServicePageStandIn* ApiPageTest::stand_in_ = nullptr;
webview::VelTorWebView* ApiPageTest::view_ = nullptr;

TEST_F(ApiPageTest, StorageOnBothRoads) {
  // Each answer is awaited before the next call, so the reads can rely on the finished write. The
  // page sees the name, ":ok " and an optional text, hence the trailing space when there is none.
  CallAsync(1, "setStorage", {{"key", "k"}, {"data", "v"}});
  EXPECT_EQ(Answer(1), (Json{{"errMsg", "setStorage:ok "}}));
  CallAsync(2, "getStorage", {{"key", "k"}});
  EXPECT_EQ(Answer(2), (Json{{"data", "v"}, {"dataType", ""}, {"errMsg", "getStorage:ok "}}));
  const Json sync = CallSync("getStorageSync", {{"key", "k"}});
  EXPECT_EQ(sync["data"], "v");
}

TEST_F(ApiPageTest, SystemValuesOnThePromptRoadOnly) {
  const Json info = CallSync("getSystemInfoSync", Json::object());
  EXPECT_EQ(info["runtimeSDKVersion"], "1.7.3");
  EXPECT_TRUE(info.contains("safeArea"));
  // On the asynchronous road the synchronous-only name is not answered: the later call's
  // answer arrives, its own never does.
  CallAsync(10, "getWindowInfo", Json::object());
  CallAsync(11, "getSetting", Json::object());
  // authSetting is a JSON text inside the answer, so having no settings gives the string "{}" and
  // not an object.
  EXPECT_EQ(Answer(11)["authSetting"], "{}");
  EXPECT_TRUE(Eval("window.__answers[10] || null").is_null());
}

TEST_F(ApiPageTest, LoadJsFilesServesTheAppletsScriptsOnly) {
  // The path begins with the code folder and then climbs out of it with ".." steps, so comparing
  // the start of the raw path is not enough to refuse it.
  const QString escape = *code_dir_ + "/" + QDir(*code_dir_).relativeFilePath(config_->Root() + "/outside.js");
  const Json paths = {(*code_dir_ + "/a.js").toStdString(), (*code_dir_ + "/missing.js").toStdString(),
                      escape.toStdString()};
  const Json answer = CallSync("loadJsFiles", {{"paths", paths}});
  // One entry for each path, in the order asked. A missing file and a file outside the folder both
  // give an empty text, not an error.
  EXPECT_EQ(answer["scripts"], (Json{"var a = 1;", "", ""}));
}

TEST_F(ApiPageTest, SealedTextOpensAgain) {
  CallAsync(20, "sm4Encrypt", {{"plainText", "applet text 你好"}});
  const Json answer = Answer(20);
  EXPECT_EQ(answer["errMsg"], "sm4Encrypt:ok ");
  EXPECT_EQ(com::quandrel::veltor::util::SealedText::OpenContent(
                QByteArray::fromStdString(answer["result"].get<std::string>())).toStdString(),
            "applet text 你好");
}

TEST_F(ApiPageTest, RefusalsReachThePageAsFailures) {
  CallAsync(30, "noSuchApi", Json::object());
  EXPECT_EQ(Answer(30), (Json{{"errMsg", "noSuchApi:fail "}}));
  CallAsync(31, "request", {{"url", "https://bad.vt.example/x"}});
  EXPECT_EQ(Answer(31), (Json{{"errMsg", "request:fail url in blacklist"}}));
}

TEST_F(ApiPageTest, AMarkerForgedByThePageIsIgnored) {
  // The interface module hands "setBackgroundColor" to the service page with the marker it
  // arrived with; a page that writes one of the native markers must not reach that handling.
  CallAsync(40, "setBackgroundColor", {{"backgroundColor", "#ffffff"}}, "__execute_service_bridge");
  EXPECT_EQ(Answer(40)["errMsg"], "setBackgroundColor:ok ");
  ASSERT_FALSE(stand_in_->others.empty());
  // Had the marker been kept, OnServiceMessage would have run the arguments as a script and
  // recorded nothing. Being in the list with an empty extraCommand shows that the marker was
  // dropped on the way.
  EXPECT_EQ(stand_in_->others.back().C, "setBackgroundColor");
  EXPECT_EQ(stand_in_->others.back().extraCommand, "");
  // A host API call forged as already forwarded is forwarded by the registry alone.
  CallAsync(41, "hostA", Json::object(), "__process_invoke_customapi__");
  SpinUntil([] { return stand_in_->others.back().C == "hostA"; });
  EXPECT_EQ(stand_in_->others.back().extraCommand, "__process_invoke_customapi__");
  // The marker alone proves little, as the page wrote the same text. The number does: the page's
  // id is 41, while the registry gives a forwarded call its own above 1000000.
  EXPECT_GT(stand_in_->others.back().customApiCallbackId, 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  return veltor_test::RunWithEngine(argc, argv, veltor_test::EngineTestSettings(dir), [](QWebEngineProfile* profile) {
    // The message type, the schemes and the dispatcher factory are set up before RUN_ALL_TESTS,
    // because SetUpTestSuite creates the view and its page starts using them there.
    VelTorBridgeModel::RegisterMetaType();
    webview::UrlSchemes::Install(profile);
    com::quandrel::veltor::service::ApiManager::InstallDispatcherFactory();
    const int result = RUN_ALL_TESTS();
    // Takes the handlers off while the profile is still alive, before control goes back to
    // RunWithEngine.
    profile->removeAllUrlSchemeHandlers();
    return result;
  });
}

#include "api_page_test.moc"
