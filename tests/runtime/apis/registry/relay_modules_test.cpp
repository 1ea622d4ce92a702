// The modules that hand requests on: to the window, the service page or the page manager,
// each marked for its receiver, and who answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "api_test_support.h"
#include "apis/api_manager.h"
#include "app/path_util.h"
#include "domain/json_util.h"
#include "log_capture.h"

namespace {

using namespace veltor_test;
using com::quandrel::veltor::domain::kPageNormal;
using com::quandrel::veltor::service::ApiManager;

// Dispatches calls through an applet-view registry and looks at the three recording receivers to
// see where each one landed and how it was marked. An answer can leave by two ways: the callbacks
// gathered in answers_, or the slot of a synchronous call. A receiver answers nothing unless a
// test gives it a react hook, so without one, whatever answer appears comes from the module. With
// a hook, the receiver's answer comes first and the module's later one is dropped.
class RelayModulesTest : public ::testing::Test {
 protected:
  // Dispatches one call; returns what the synchronous slot holds afterwards.
  Json Run(const QString& name, const Json& params = Json::object(), bool sync = false) {
    auto request = Call(name, params);
    Json slot;
    // The slot is passed for a synchronous call only; otherwise the return value stays null and
    // the outcome has to be read from answers_.
    registry_.Dispatch(request, answers_.Function(), sync ? &slot : nullptr);
    return slot;
  }

  ConfigScope config_;
  Targets targets_;
  Answers answers_;
  ApiManager registry_{Page(kPageNormal)};
};

TEST_F(RelayModulesTest, AuthorizeGoesToTheWindowUnanswered) {
  Run("authorize", {{"scope", "scope.userInfo"}});
  ASSERT_EQ(targets_.window.records.size(), 1u);
  EXPECT_EQ(targets_.window.records[0].event, "authorize");
  // The callbacks travel with the record, so the window is able to answer later; until then the
  // script has heard nothing.
  EXPECT_TRUE(targets_.window.records[0].callbacks != nullptr);
  EXPECT_EQ(answers_.Count(), 0);
}

TEST_F(RelayModulesTest, RouteCallsGoThroughTheServicePageAsRouterMessages) {
  // All five names take the same road, so one marker check covers them and the count of 5 shows
  // that none was dropped or sent twice.
  for (const char* name : {"navigateTo", "navigateBack", "reLaunch", "switchTab", "redirectTo"}) {
    Run(name, {{"url", "/pages/b"}});
  }
  ASSERT_EQ(targets_.service_page.records.size(), 5u);
  for (const auto& record : targets_.service_page.records) {
    EXPECT_EQ(record.extraCommand, "__router_message__");
    EXPECT_EQ(record.event, record.C);
  }
  EXPECT_EQ(answers_.Count(), 0);  // the route queue answers
}

TEST_F(RelayModulesTest, PageContainerStateReachesThePageManagerAsSent) {
  auto request = Call("pageContainerState", {{"show", true}});
  // Both fields are set by hand after Call, so any rewriting on the way would show. This call is
  // passed on unmarked, unlike the interface calls further down.
  request.event = "asSent";
  request.extraCommand = "";
  registry_.Dispatch(request, answers_.Function(), nullptr);
  ASSERT_EQ(targets_.page_manager.records.size(), 1u);
  EXPECT_EQ(targets_.page_manager.records[0].event, "asSent");
  EXPECT_EQ(targets_.page_manager.records[0].extraCommand, "");
  EXPECT_EQ(answers_.Count(), 0);
}

TEST_F(RelayModulesTest, LoadJsFilesReadsScriptsInsideTheAppletOnly) {
  const QString code_dir = com::quandrel::veltor::util::PathUtil::MakeAppletCodeDir();
  QFile script(code_dir + "/a.js");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("var a = 1;");
  script.close();
  // The file exists and can be read, so an empty result for it means it was refused, not that it
  // was missing.
  QFile outside(config_.Root() + "/secret.txt");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("secret");
  outside.close();

  LogCapture log;
  // The path starts with the code directory and then climbs out through "../", so comparing
  // beginnings of the text would take it for an inside file. The check has to work on the resolved
  // path.
  const QString escape = code_dir + "/" + QDir(code_dir).relativeFilePath(outside.fileName());
  ASSERT_TRUE(escape.contains("../"));
  // One usable path, one missing file, one outside the applet and one that is not text. Each bad
  // entry yields "" in its own place, so scripts[i] still belongs to paths[i] and one failure does
  // not spoil the rest.
  const Json paths = {(code_dir + "/a.js").toStdString(), (code_dir + "/missing.js").toStdString(),
                      escape.toStdString(), 5};
  EXPECT_EQ(Run("loadJsFiles", {{"paths", paths}}, true), (Json{{"scripts", {"var a = 1;", "", "", ""}}}));
  EXPECT_TRUE(log.Contains("error|kApiLoadJsFiles read empty file: " + (code_dir + "/missing.js").toStdString()));
  // An empty list is a valid request and fills the slot with an empty list, unlike the bad
  // arguments below, which leave it null.
  EXPECT_EQ(Run("loadJsFiles", {{"paths", Json::array()}}, true), (Json{{"scripts", Json::array()}}));
  // Bad arguments leave the slot as it was.
  EXPECT_TRUE(Run("loadJsFiles", {{"paths", "a.js"}}, true).is_null());
  EXPECT_TRUE(Run("loadJsFiles", Json::object(), true).is_null());
  EXPECT_TRUE(log.Contains("critical|kApiLoadJsFiles paths fail"));
  // The synchronous runs so far, successful or not, have not used the callbacks: here the slot is
  // the only way out.
  EXPECT_EQ(answers_.Count(), 0);
  // The asynchronous road has nowhere to put the scripts.
  Run("loadJsFiles", {{"paths", paths}});
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "sync only"}}));
}

TEST_F(RelayModulesTest, InterfaceCallsAreMarkedForTheirReceiver) {
  struct Row {
    const char* name;
    RecordingTarget* target;
    // The receiver and the marker are independent: exitMiniProgram goes to the service page but
    // carries the app window's marker.
    const char* marker;  // nullptr: the extraCommand stays as sent
    // When false, the module stays silent and the answer is left to the receiver, as with
    // showModal.
    bool module_answers;
  };
  const Row rows[] = {
      {"setTabBarBadge", &targets_.window, "__tarbar_message__", true},
      {"hideTabBar", &targets_.window, "__tarbar_message__", true},
      {"setNavigationBarTitle", &targets_.window, "__postmessage_to_appwindow__", true},
      {"pageScrollTo", &targets_.window, "__postmessage_to_appwindow__", true},
      {"showToast", &targets_.window, "__postmessage_to_appwindow__", true},
      {"disableAlertBeforeUnload", &targets_.window, "__postmessage_to_appwindow__", true},
      {"showModal", &targets_.window, "__postmessage_to_appwindow__", false},
      {"showActionSheet", &targets_.window, "__postmessage_to_appwindow__", false},
      {"setBackgroundColor", &targets_.service_page, nullptr, true},
      {"getDataByJavascript", &targets_.service_page, nullptr, true},
      {"insertHTMLWebView", &targets_.page_manager, "__postmessage_to_webview__", false},
      {"base64ToTempFilePath", &targets_.page_manager, "__postmessage_to_webview__", false},
      {"exitMiniProgram", &targets_.service_page, "__postmessage_to_appwindow__", true},
      {"applyUpdate", &targets_.window, "__postmessage_to_appwindow__", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Several rows share a receiver, so its records and the answers are emptied first; otherwise
    // the counts of 1 and 0 below would include earlier rows.
    row.target->records.clear();
    answers_.received.clear();
    auto request = Call(row.name, {{"index", 1}});
    // A recognisable starting value: marked rows must replace it, and rows without a marker must
    // keep it.
    request.extraCommand = "asSent";
    registry_.Dispatch(request, answers_.Function(), nullptr);
    ASSERT_EQ(row.target->records.size(), 1u);
    EXPECT_EQ(row.target->records[0].extraCommand, row.marker ? row.marker : "asSent");
    // No receiver has a hook here, so an answer counted at this point was given by the module
    // itself.
    EXPECT_EQ(answers_.Count(), row.module_answers ? 1 : 0);
    if (row.module_answers) {
      EXPECT_EQ(answers_.LastCode(), 0);
    }
  }
}

TEST_F(RelayModulesTest, AnIndexThatIsNotANumberIsRefusedBeforeAnythingIsSent) {
  // The type is what counts: the text "1" is not converted and true is not taken as 1.
  for (const Json& index : {Json("1"), Json(true), Json::array()}) {
    Run("setTabBarBadge", {{"index", index}, {"text", "1"}});
    EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "index must be a validate number"}})) << index.dump();
  }
  // The same check guards an API other than the tab bar ones, so an index of the wrong type stops
  // this call too.
  Run("showToast", {{"index", "x"}});
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_TRUE(targets_.window.records.empty());
  // Whole, fractional and negative numbers alike are passed on, since this step checks no range; a
  // window may still refuse the value, as the next test shows.
  for (const Json& index : {Json(1), Json(1.0), Json(-2)}) Run("setTabBarBadge", {{"index", index}});
  EXPECT_EQ(targets_.window.records.size(), 3u);
  auto not_json = Call("setTabBarBadge");
  // Unparsable text contains no index to object to, so the call is sent and becomes the fourth
  // record.
  not_json.paramsString = "[1";
  registry_.Dispatch(not_json, answers_.Function(), nullptr);
  EXPECT_EQ(targets_.window.records.size(), 4u);
}

TEST_F(RelayModulesTest, AnAnswerOfTheHandlingComesFirstAndIsTheOneTheScriptGets) {
  // The window refuses the tab index; the module's success that follows is not delivered.
  targets_.window.react = [](const VelTorBridgeModel& record) {
    // Runs while the record is being handed over, before the module gives its own success. Moving
    // from the callbacks uses them up, so they must not be invoked through this record again.
    com::quandrel::veltor::util::ApiCallbacks::Invoke(
        com::quandrel::veltor::util::JsonUtil::MakeErrMsg("index out of range"), std::move(*record.callbacks));
  };
  Run("setTabBarBadge", {{"index", 9}});
  // Both the window and the module answered, yet one answer arrived. Two here would mean that the
  // script's callbacks ran twice for one call.
  ASSERT_EQ(answers_.Count(), 1);
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "index out of range"}}));

  // The service page refuses the target applet: the script sees the refusal, not "{}".
  targets_.service_page.react = [](const VelTorBridgeModel& record) {
    com::quandrel::veltor::util::ApiCallbacks::Invoke(
        com::quandrel::veltor::util::JsonUtil::MakeErrMsg("can not navigate to myself"), std::move(*record.callbacks));
  };
  Run("navigateToMiniProgram", {{"appId", "vtapp1"}});
  // One answer for each of the two calls so far; the service page's refusal was not followed by
  // the module's success.
  ASSERT_EQ(answers_.Count(), 2);
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "can not navigate to myself"}}));
  ASSERT_EQ(targets_.service_page.records.size(), 1u);
  EXPECT_EQ(targets_.service_page.records[0].extraCommand, "__postmessage_to_appwindow__");
}

TEST_F(RelayModulesTest, BraceTextAnswers) {
  // The data is the two-character text "{}" with its type named beside it, not an empty object, so
  // comparing with Json::object() would fail.
  const Json brace = {{"data", "{}"}, {"dataType", "String"}};
  for (const char* name : {"navigateToMiniProgram", "navigateBackMiniProgram", "exitMiniProgram", "stopPullDownRefresh"}) {
    Run(name);
    EXPECT_EQ(answers_.LastCode(), 0) << name;
    EXPECT_EQ(answers_.LastData(), brace) << name;
  }
  // Emptied so that the zero expected at the end covers both ways of calling applyUpdate.
  answers_.received.clear();
  // The synchronous call gets the brace text in its slot at once, without waiting for the window,
  // and its callbacks stay unused.
  EXPECT_EQ(Run("applyUpdate", Json::object(), true), brace);
  Run("applyUpdate");
  EXPECT_EQ(answers_.Count(), 0);  // only the window answers the asynchronous call
}

}  // namespace
