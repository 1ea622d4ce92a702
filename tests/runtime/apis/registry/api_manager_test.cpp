// The registry: dispatch by name, the consent rule for scoped names, the host's API lists
// per view kind, unserved names, answer codes and re-entry while a module runs.
#include "apis/api_manager.h"

#include <gtest/gtest.h>

#include "api_test_support.h"
#include "apis/authorize_grants.h"
#include "apis/setting_module.h"
#include "domain/json_util.h"
#include "log_capture.h"
#include "storage/settings_repository.h"

namespace {

using namespace veltor_test;
using com::quandrel::veltor::domain::kPageNormal;
using com::quandrel::veltor::domain::kPageService;
using com::quandrel::veltor::domain::kPageTab;
using com::quandrel::veltor::domain::kPageWebView;
using com::quandrel::veltor::domain::PageType;
using com::quandrel::veltor::service::ApiManager;
using com::quandrel::veltor::service::AuthorizeGrants;
using com::quandrel::veltor::service::SettingModule;
using com::quandrel::veltor::service::SettingsRepository;
using com::quandrel::veltor::util::ApiResult;

class ApiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Grants and stored decisions outlive a single test, so both are reset here. An empty text
    // counts as no decision.
    AuthorizeGrants::GetInstance().Clear();
    StoreDecision("scope.record", "");
  }

  // A registry for the view kind with a probe serving the given names.
  std::unique_ptr<ApiManager> Registry(PageType kind, std::shared_ptr<ProbeModule>* probe = nullptr,
                                       QStringList names = {}, QHash<QString, QString> scopes = {},
                                       bool web = false) {
    // The registry and the probe share one page object, so probe->Page().id is the view id under
    // which this registry looks for grants.
    auto page = Page(kind);
    auto manager = std::make_unique<ApiManager>(page);
    // Without a probe pointer the registry holds its built-in modules only.
    if (probe != nullptr) {
      *probe = std::make_shared<ProbeModule>(page, names, scopes, web);
      manager->Register(*probe);
    }
    return manager;
  }

  static void StoreDecision(const QString& scope, const QString& value) {
    // Writes under the key that the consent rule reads; for scope.record it is
    // "vtapp1:authorize:microphone". The assertion ends only this helper, not the test that called
    // it.
    ASSERT_TRUE(SettingsRepository::SetByAppstore(QStringLiteral("all"), AuthorizeGrants::DecisionKey(scope), value));
  }

  // getSetting is a built-in name and stands in the host's list as well, which lets the tests show
  // which of the two wins. "apis" is for the applet's views, "web_apis" for views that show web
  // pages.
  ConfigScope config_{Json{{"apis", {"hostA", "getSetting"}}, {"web_apis", {"hostW"}}}};
  Targets targets_;
  Answers answers_;
};

TEST_F(ApiManagerTest, PlainCallReachesItsModuleAndAnswersCodeZero) {
  auto registry = Registry(kPageService);
  auto request = Call("getSetting");
  registry->Dispatch(request, answers_.Function(), nullptr);
  ASSERT_EQ(answers_.Count(), 1);
  EXPECT_EQ(answers_.LastCode(), 0);
  EXPECT_EQ(answers_.LastData(), (Json{{"authSetting", "{}"}}));
  EXPECT_TRUE(targets_.service_page.records.empty());  // a built-in name never goes to the host
}

TEST_F(ApiManagerTest, ScopedCallRunsOnlyWithTheUsersConsent) {
  struct Row {
    const char* what;
    Json params;  // null: the arguments are not JSON
    const char* stored;  // the stored decision for the scope, or nullptr
    bool grant;          // the window recorded a grant for this call
    bool runs;           // the module runs (else the call goes to "authorize")
  };
  // "auth" is only the caller's claim and needs a grant or a stored accept behind it; neither of
  // those is enough without it. The claim holds for true, 1 and "1", and fails for "0", "x" or no
  // value. A stored reject sends the call to the window again.
  const Row rows[] = {
      {"no auth", Json::object(), nullptr, false, false},
      {"auth true alone", {{"auth", true}}, nullptr, false, false},
      {"auth true with a grant", {{"auth", true}}, nullptr, true, true},
      {"no auth with a grant", Json::object(), nullptr, true, false},
      {"auth 1, stored accept", {{"auth", 1}}, "accept", false, true},
      {"auth \"1\", stored accept", {{"auth", "1"}}, "accept", false, true},
      {"auth \"0\", stored accept", {{"auth", "0"}}, "accept", false, false},
      {"auth \"x\", stored accept", {{"auth", "x"}}, "accept", false, false},
      {"no auth, stored accept", Json::object(), "accept", false, false},
      {"auth true, stored reject", {{"auth", true}}, "reject", false, false},
      {"arguments not JSON", nullptr, "accept", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AuthorizeGrants::GetInstance().Clear();
    // A row without a stored decision writes an empty text, which wipes what the row before it
    // left.
    StoreDecision("scope.record", row.stored ? row.stored : "");
    std::shared_ptr<ProbeModule> probe;
    // A new probe for each row, so its list of calls starts empty.
    auto registry = Registry(kPageNormal, &probe, {"probeScopedApi"}, {{"probeScopedApi", "scope.record"}});
    targets_.window.records.clear();
    if (row.grant) AuthorizeGrants::GetInstance().Record(probe->Page().id, "probeScopedApi", 7);

    auto request = Call("probeScopedApi", row.params);
    // The null in the row is replaced by text that cannot be parsed. "auth" cannot be read from
    // it, so the grant and the stored accept of that row do not help.
    if (row.params.is_null()) request.paramsString = "{not json";
    registry->Dispatch(request, answers_.Function(), nullptr);

    if (row.runs) {
      ASSERT_EQ(probe->calls.size(), 1u);
      EXPECT_EQ(probe->calls[0].C, "probeScopedApi");
      EXPECT_TRUE(targets_.window.records.empty());
      continue;
    }
    EXPECT_TRUE(probe->calls.empty());
    ASSERT_EQ(targets_.window.records.size(), 1u);
    const auto& record = targets_.window.records[0];
    EXPECT_EQ(record.C, "authorize");
    EXPECT_EQ(record.event, "authorize");
    EXPECT_EQ(record.command, "postMessage");
    EXPECT_EQ(record.type, "invoke");
    // The original call travels whole inside the request, with its arguments as parsed JSON and
    // not as text. For the row whose arguments are not JSON, paramsString is null.
    const Json expected = {{"scope", "scope.record"},
                           {"origin_event",
                            {{"C", "probeScopedApi"},
                             {"command", "postMessage"},
                             {"callbackId", 7},
                             {"type", "invoke"},
                             {"data", ""},
                             {"paramsString", row.params}}}};
    EXPECT_EQ(Json::parse(record.paramsString.toStdString()), expected);
  }
}

TEST_F(ApiManagerTest, AGrantIsTakenOnceAndOnlyByItsOwnCall) {
  std::shared_ptr<ProbeModule> probe;
  auto registry = Registry(kPageNormal, &probe, {"probeScopedApi"}, {{"probeScopedApi", "scope.record"}});
  AuthorizeGrants::GetInstance().Record(probe->Page().id, "probeScopedApi", 8);
  // The view and the name match the grant, but the callback id is 9 and not 8, so the call goes to
  // the window and the grant stays where it is.
  auto other_id = Call("probeScopedApi", {{"auth", true}}, 9);
  registry->Dispatch(other_id, answers_.Function(), nullptr);
  EXPECT_TRUE(probe->calls.empty());
  // The same call twice: the first run uses up the grant, the second finds none and is sent to the
  // window.
  for (int i = 0; i < 2; ++i) {
    auto replay = Call("probeScopedApi", {{"auth", true}}, 8);
    registry->Dispatch(replay, answers_.Function(), nullptr);
  }
  EXPECT_EQ(probe->calls.size(), 1u);
  // One request comes from the call with id 9, the other from the second run of id 8.
  EXPECT_EQ(targets_.window.Names(), (QStringList{"authorize", "authorize"}));
}

TEST_F(ApiManagerTest, AStoredAcceptNeverAnswersForAScopeThatIsAskedEveryTime) {
  struct Row {
    const char* scope;
    bool grant;  // the window recorded the user's consent to this very call
    bool runs;
  };
  const Row rows[] = {
      {"scope.userInfo", false, false},      {"scope.userInfo", true, true},
      {"scope.getPhoneNumber", false, false}, {"scope.getPhoneNumber", true, true},
      {"scope.record", false, true},  // a decision that is kept answers for later calls
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.scope) + (row.grant ? " with a grant" : " with the stored accept alone"));
    AuthorizeGrants::GetInstance().Clear();
    // Every row starts with a stored accept. For the scopes that are asked every time it must
    // count for nothing, so only their rows with a grant run.
    StoreDecision(row.scope, "accept");
    std::shared_ptr<ProbeModule> probe;
    auto registry = Registry(kPageNormal, &probe, {"probeScopedApi"}, {{"probeScopedApi", row.scope}});
    targets_.window.records.clear();
    if (row.grant) AuthorizeGrants::GetInstance().Record(probe->Page().id, "probeScopedApi", 7);
    auto request = Call("probeScopedApi", {{"auth", true}});
    registry->Dispatch(request, answers_.Function(), nullptr);
    EXPECT_EQ(probe->calls.size(), row.runs ? 1u : 0u);
    EXPECT_EQ(targets_.window.Names(), row.runs ? QStringList{} : QStringList{"authorize"});
    // SetUp resets scope.record only, so the other scopes have to be cleared here or their accept
    // would reach later tests.
    StoreDecision(row.scope, "");
  }
}

TEST_F(ApiManagerTest, AGrantIsTakenOnlyInTheViewWhoseCallTheUserAllowed) {
  // Every view numbers its calls from the same start, so equal ids from two views are common.
  std::shared_ptr<ProbeModule> page_probe;
  std::shared_ptr<ProbeModule> service_probe;
  auto page = Registry(kPageNormal, &page_probe, {"probeScopedApi"}, {{"probeScopedApi", "scope.record"}});
  auto service = Registry(kPageService, &service_probe, {"probeScopedApi"}, {{"probeScopedApi", "scope.record"}});
  // The id is 2^32 + 1, more than 32 bits can hold, so it has to pass through the grants and the
  // registry as a wider number.
  AuthorizeGrants::GetInstance().Record(page_probe->Page().id, "probeScopedApi", 4294967297);
  auto in_service = Call("probeScopedApi", {{"auth", true}}, 4294967297);
  // The service view goes first on purpose: its refused call must not use up the grant, which the
  // page's own call still needs below.
  service->Dispatch(in_service, answers_.Function(), nullptr);
  EXPECT_TRUE(service_probe->calls.empty());
  EXPECT_EQ(targets_.window.Names(), QStringList{"authorize"});
  auto in_page = Call("probeScopedApi", {{"auth", true}}, 4294967297);
  page->Dispatch(in_page, answers_.Function(), nullptr);
  EXPECT_EQ(page_probe->calls.size(), 1u);
}

TEST_F(ApiManagerTest, AnUnservedNameFailsInTheSynchronousSlotToo) {
  std::shared_ptr<ProbeModule> probe;
  auto registry = Registry(kPageNormal, &probe, {"probeSync"});
  // The slot exists on the synchronous road only, so the probe checks for null before it writes.
  probe->on_invoke = [](VelTorBridgeModel&, Json* slot) {
    if (slot != nullptr) *slot = Json{{"value", 1}};
  };
  struct Row {
    const char* name;
    Json slot;  // what the prompt road reads after the dispatch
  };
  const Row rows[] = {
      {"noSuchApi", {{"errMsg", "noSuchApi:fail not supported"}}},
      {"initReady", {{"errMsg", "initReady:fail not supported"}}},  // silent, still unserved
      {"probeSync", {{"value", 1}}},  // a served name: the module's own answer, untouched
  };
  for (const Row& row : rows) {
    auto request = Call(row.name);
    Json slot;
    registry->Dispatch(request, answers_.Function(), &slot);
    // The slot was null before the dispatch. For the unserved names no module ran, so the registry
    // itself wrote the errMsg.
    EXPECT_EQ(slot, row.slot) << row.name;
  }
  // The asynchronous road has no slot; its answer is the failure code alone.
  auto request = Call("noSuchApi");
  registry->Dispatch(request, answers_.Function(), nullptr);
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_EQ(answers_.LastData(), Json::object());
}

TEST_F(ApiManagerTest, UnservedNamesFailWithCodeOneAndSilentNamesAreNotLogged) {
  auto registry = Registry(kPageService);
  // The capture starts before the first dispatch, so it sees the log lines of all three calls.
  LogCapture log;
  for (const char* name : {"noSuchApi", "initReady", "reportApmMonitor"}) {
    auto request = Call(name);
    registry->Dispatch(request, answers_.Function(), nullptr);
    EXPECT_EQ(answers_.LastCode(), 1) << name;
    EXPECT_EQ(answers_.LastData(), Json::object()) << name;
  }
  int lines = 0;
  for (const auto& line : log.lines()) {
    if (line.find("Warning unhandle api manager event") != std::string::npos) ++lines;
  }
  // Three calls fail in the same way but only noSuchApi leaves a line; initReady and
  // reportApmMonitor are kept out of the log.
  EXPECT_EQ(lines, 1);
  // The line is logged at info level even though its text starts with "Warning".
  EXPECT_TRUE(log.Contains("info|Warning unhandle api manager event: noSuchApi"));
}

TEST_F(ApiManagerTest, HostApiListsDependOnTheViewKind) {
  struct Row {
    PageType kind;
    const char* name;
    const char* forwarded_as;  // the service page's command, or nullptr: unhandled
  };
  // The service, normal and tab views look in "apis", the web page view looks in "web_apis", and
  // the marker on the forwarded message tells the two apart. A name from the wrong list fails as
  // an unknown one does.
  const Row rows[] = {
      {kPageService, "hostA", "__process_invoke_customapi__"},
      {kPageNormal, "hostA", "__process_invoke_customapi__"},
      {kPageTab, "hostA", "__process_invoke_customapi__"},
      {kPageService, "hostW", nullptr},
      {kPageWebView, "hostW", "__process_call_webview_api__"},
      {kPageWebView, "hostA", nullptr},
      {kPageWebView, "getSetting", nullptr},  // a built-in name is out of reach of remote pages
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " from kind " + std::to_string(row.kind));
    targets_.service_page.records.clear();
    // Emptied for each row, so the count of 0 below speaks of this call alone.
    answers_.received.clear();
    auto registry = Registry(row.kind);
    auto request = Call(row.name);
    registry->Dispatch(request, answers_.Function(), nullptr);
    if (row.forwarded_as == nullptr) {
      EXPECT_TRUE(targets_.service_page.records.empty());
      EXPECT_EQ(answers_.LastCode(), 1);
      continue;
    }
    ASSERT_EQ(targets_.service_page.records.size(), 1u);
    const auto& sent = targets_.service_page.records[0];
    EXPECT_EQ(sent.extraCommand, row.forwarded_as);
    EXPECT_EQ(sent.event, row.name);
    // The forwarded call gets a number of the registry's own, above 1000000, and not the caller's
    // id 7.
    EXPECT_GT(sent.customApiCallbackId, 1000000);
    EXPECT_EQ(answers_.Count(), 0);  // the host answers later
  }
}

TEST_F(ApiManagerTest, WebPageViewsReachWebModulesOnly) {
  std::shared_ptr<ProbeModule> web_probe;
  // The final true marks the probe as a module for web pages, which is what lets this view kind
  // reach it.
  auto registry = Registry(kPageWebView, &web_probe, {"webProbe"}, {}, true);
  auto request = Call("webProbe");
  registry->Dispatch(request, answers_.Function(), nullptr);
  EXPECT_EQ(web_probe->calls.size(), 1u);

  std::shared_ptr<ProbeModule> applet_probe;
  // The same view kind with a probe that lacks the web mark: the call fails with code 1 just like
  // an unknown name, and the module never runs.
  auto applet_registry = Registry(kPageWebView, &applet_probe, {"appletProbe"});
  auto refused = Call("appletProbe");
  applet_registry->Dispatch(refused, answers_.Function(), nullptr);
  EXPECT_TRUE(applet_probe->calls.empty());
  EXPECT_EQ(answers_.LastCode(), 1);
}

TEST_F(ApiManagerTest, ABuiltInNameThatIsAlsoAHostNameRunsTheBuiltIn) {
  auto registry = Registry(kPageNormal);
  auto request = Call("getSetting");
  registry->Dispatch(request, answers_.Function(), nullptr);
  EXPECT_EQ(answers_.LastCode(), 0);
  // getSetting is in this fixture's "apis" list too. A record here would mean that the host's list
  // was asked before the built-in modules.
  EXPECT_TRUE(targets_.service_page.records.empty());
}

TEST_F(ApiManagerTest, MalformedHostListsLeaveThemEmpty) {
  // An array with one element that is not text, a bare text and an object. The array shows that
  // one bad element empties the whole list: hostA is not kept even though it is well formed.
  for (const Json& apis : {Json{"hostA", 1}, Json("hostA"), Json::object()}) {
    ConfigScope config(Json{{"apis", apis}});
    targets_.service_page.records.clear();
    // Built after the inner configuration, so the registry takes its host list from that one and
    // not from the fixture's.
    auto registry = Registry(kPageNormal);
    auto request = Call("hostA");
    registry->Dispatch(request, answers_.Function(), nullptr);
    EXPECT_TRUE(targets_.service_page.records.empty()) << apis.dump();
    EXPECT_EQ(answers_.LastCode(), 1);
  }
}

TEST_F(ApiManagerTest, AnswerCodesFollowTheCallbackWhateverTheModuleSet) {
  std::shared_ptr<ProbeModule> probe;
  auto registry = Registry(kPageNormal, &probe, {"probe"});
  const int statuses[] = {ApiResult::kSuccess, ApiResult::kFail, ApiResult::kCancel};
  for (int status : statuses) {
    probe->on_invoke = [status](VelTorBridgeModel& request, Json*) {
      ApiResult result;
      result.status = status;
      result.data = {{"code", 5}};
      // Invoke chooses the callback by result.status. The callbacks are moved out of the request,
      // so the module must not use them again afterwards.
      com::quandrel::veltor::util::ApiCallbacks::Invoke(result, std::move(*request.callbacks));
    };
    auto request = Call("probe");
    registry->Dispatch(request, answers_.Function(), nullptr);
    // The code of the answer is the status itself. The "code" of 5 inside the data is plain
    // content: it passes through for success and failure and has no say in the outcome.
    EXPECT_EQ(answers_.LastCode(), status);
    // Completion carries no data.
    const Json expected = status == ApiResult::kCancel ? Json::object() : Json{{"code", 5}};
    EXPECT_EQ(answers_.LastData(), expected);
  }
  // A module that sets a code of its own does not change the outcome.
  probe->on_invoke = [](VelTorBridgeModel& request, Json*) {
    com::quandrel::veltor::util::ApiResponse response(Json{{"x", 1}});
    // Code 0 means success, yet the response then goes through fail, and the registry reports 1.
    response.SetCode(0);
    request.callbacks->fail(response);
  };
  auto request = Call("probe");
  registry->Dispatch(request, answers_.Function(), nullptr);
  EXPECT_EQ(answers_.LastCode(), 1);
}

TEST_F(ApiManagerTest, ArgumentsThatAreNotJsonReachAnUnscopedModule) {
  std::shared_ptr<ProbeModule> probe;
  auto registry = Registry(kPageNormal, &probe, {"probe"});
  auto request = Call("probe");
  // A name without a scope has no "auth" to look up, so the registry does not refuse the call for
  // its arguments. The text reaches the module unchanged.
  request.paramsString = "not json";
  registry->Dispatch(request, answers_.Function(), nullptr);
  ASSERT_EQ(probe->calls.size(), 1u);
  EXPECT_EQ(probe->calls[0].paramsString, "not json");
}

TEST_F(ApiManagerTest, NoLockIsHeldWhileAModuleRunsOrTheRegistryAnswers) {
  std::shared_ptr<ProbeModule> probe;
  auto registry = Registry(kPageNormal, &probe, {"probe"});
  // Dispatches into the same registry from inside a running module. If the registry held an
  // ordinary lock while a module runs, this inner call would never return.
  probe->on_invoke = [&](VelTorBridgeModel&, Json*) {
    auto inner = Call("getSetting");
    registry->Dispatch(inner, answers_.Function(), nullptr);
  };
  auto request = Call("probe");
  registry->Dispatch(request, answers_.Function(), nullptr);
  // The probe itself gives no answer, so this data can only come from the inner getSetting call.
  EXPECT_EQ(answers_.LastData(), (Json{{"authSetting", "{}"}}));

  auto unserved = Call("noSuchApi");
  // The second way back in: here the registry is answering for an unserved name, and the answer
  // callback itself dispatches again.
  registry->Dispatch(unserved, [&](com::quandrel::veltor::util::ApiResponse) {
    auto inner = Call("getSetting");
    registry->Dispatch(inner, answers_.Function(), nullptr);
  }, nullptr);
  // One answer from each inner getSetting call. The failure of noSuchApi went to the lambda and is
  // not counted.
  EXPECT_EQ(answers_.Count(), 2);
}

TEST_F(ApiManagerTest, DuplicateNamesKeepTheirFirstModule) {
  auto page = Page(kPageNormal);
  ApiManager registry(page);
  // getSetting already belongs to a built-in module by the time this probe is registered; "fresh"
  // is new.
  auto probe = std::make_shared<ProbeModule>(page, QStringList{"getSetting", "fresh"});
  LogCapture log;
  registry.Register(probe);
  EXPECT_TRUE(log.Contains("warning|ignore duplicated api: getSetting"));
  // Only the name that was taken is ignored. The module as a whole is still registered and serves
  // its other name.
  EXPECT_NE(registry.ModuleFor("getSetting"), probe);
  EXPECT_EQ(registry.ModuleFor("fresh"), probe);
}

}  // namespace

namespace {

TEST(AuthorizeGrantsKeys, ScopesShareTheirDecisionKeys) {
  // The keys begin with the id of the current applet, vtapp1 in this configuration, so decisions
  // are kept for each applet separately.
  veltor_test::ConfigScope config;
  using com::quandrel::veltor::service::AuthorizeGrants;
  // The exact and the fuzzy location scope give one key, so a decision stored for either holds for
  // both.
  EXPECT_EQ(AuthorizeGrants::DecisionKey("scope.userLocation"), "vtapp1:authorize:locationMes");
  EXPECT_EQ(AuthorizeGrants::DecisionKey("scope.userFuzzyLocation"), "vtapp1:authorize:locationMes");
  EXPECT_EQ(AuthorizeGrants::DecisionKey("scope.getPhoneNumber"), "vtapp1:authorize:phoneNumber");
  EXPECT_EQ(AuthorizeGrants::DecisionKey("scope.record"), "vtapp1:authorize:microphone");
  EXPECT_EQ(AuthorizeGrants::DecisionKey("scope.Record"), "");  // names are compared with case
  // A scope that is not known gives an empty key, not one made up from its name.
  EXPECT_EQ(AuthorizeGrants::DecisionKey("scope.unknown"), "");
}

}  // namespace

#include "apis/authorize_module.h"
#include "apis/crypto_module.h"
#include "apis/html_web_view_module.h"
#include "apis/mini_program_module.h"
#include "apis/network_module.h"
#include "apis/performance_module.h"
#include "apis/router_module.h"
#include "apis/storage_module.h"
#include "apis/system_info_module.h"
#include "apis/ui_module.h"
#include "apis/update_module.h"
#include "apis/user_info_module.h"

namespace {

namespace service = com::quandrel::veltor::service;

// Tells whether the name is served by a module of exactly the wanted kind. The cast gives null
// both for another class and for a name without a module, so both count as false.
template <typename Module>
bool Serves(const service::ApiManager& registry, const char* name) {
  return std::dynamic_pointer_cast<Module>(registry.ModuleFor(name)) != nullptr;
}

TEST(BuiltInModules, EachNameReachesItsModuleAndNoneIsServedTwice) {
  veltor_test::ConfigScope config;
  // The built-in modules are registered while the registry is constructed, so the capture has to
  // be running before that.
  LogCapture log;
  service::ApiManager registry(veltor_test::Page(com::quandrel::veltor::domain::kPageService));
  // A duplicate is only logged and the later module loses the name, so the log is where a clash
  // between two built-in modules shows up.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("ignore duplicated api"), std::string::npos) << line;
  // The checks below take one or two names from each module as samples; they are not the full list
  // of what a module serves.
  EXPECT_TRUE(Serves<service::AuthorizeModule>(registry, "authorize"));
  EXPECT_TRUE(Serves<service::CryptoModule>(registry, "sm4Encrypt"));
  EXPECT_TRUE(Serves<service::RouterModule>(registry, "navigateTo"));
  EXPECT_TRUE(Serves<service::RouterModule>(registry, "pageContainerState"));
  EXPECT_TRUE(Serves<service::NetworkModule>(registry, "getNetworkType"));
  EXPECT_TRUE(Serves<service::SystemInfoModule>(registry, "setEnableDebug"));
  EXPECT_TRUE(Serves<service::HtmlWebViewModule>(registry, "base64ToTempFilePath"));
  EXPECT_TRUE(Serves<service::StorageModule>(registry, "clearStorageSync"));
  EXPECT_TRUE(Serves<service::UiModule>(registry, "setTabBarBadge"));
  EXPECT_TRUE(Serves<service::UiModule>(registry, "disableAlertBeforeUnload"));
  EXPECT_TRUE(Serves<service::MiniProgramModule>(registry, "stopPullDownRefresh"));
  EXPECT_TRUE(Serves<service::UpdateModule>(registry, "applyUpdate"));
  EXPECT_TRUE(Serves<service::SettingModule>(registry, "getSetting"));
  EXPECT_TRUE(Serves<service::UserInfoModule>(registry, "getUserProfile"));
  EXPECT_TRUE(Serves<service::PerformanceModule>(registry, "addPerformance"));
  // The host's forwarding modules are reached through the host's lists only.
  EXPECT_EQ(registry.ModuleFor(""), nullptr);
}

}  // namespace
