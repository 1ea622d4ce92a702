// The domain lists of the network APIs, as one table, and what reaches the network services.
#include "apis/network_module.h"

#include <gtest/gtest.h>

#include "api_test_support.h"
#include "domain/json_util.h"
#include "apis/api_manager.h"
#include "apis/api_seams.h"
#include "apis/network_requests.h"
#include "log_capture.h"

namespace {

using namespace veltor_test;
using com::quandrel::veltor::domain::Applet;
using com::quandrel::veltor::domain::kPageNormal;
using com::quandrel::veltor::service::ApiManager;
using com::quandrel::veltor::service::ApiSeams;
using com::quandrel::veltor::service::NetworkModule;
using com::quandrel::veltor::service::NetworkRequests;
using com::quandrel::veltor::util::ApiResult;

// Checks the domain rules in two steps: the table puts origins and patterns straight to the
// matcher, and the fixture then sends whole calls through the registry with a recording service in
// place of the real network. A call that passes the lists leaves one line of text in the recorder,
// while a refused one leaves only an errMsg and a log line. The lists belong to the shared applet
// object, so a test changes the rules by editing that object before it dispatches. The recorder
// must be registered before a call and removed before the fixture goes away.
std::string Url(const Json& args) { return com::quandrel::veltor::util::JsonUtil::GetStdString(args, "url"); }

// Records the tasks handed over; answers getNetworkType with a fixed value.
class RecordingNetwork : public NetworkRequests {
 public:
  // The callbacks are dropped without being run, so an allowed request is recorded but gets no
  // answer. Download and Upload do the same.
  void Request(const Json& args, const QString& group_id, Callbacks) override {
    calls.push_back("request " + group_id.toStdString() + " " + Url(args));
  }
  void TaskAbort(const Json& args) override { calls.push_back("taskAbort " + args.dump()); }
  void Download(const Json& args, const Applet& applet, Callbacks) override {
    calls.push_back("downloadFile " + applet.appId.toStdString() + " " + Url(args));
  }
  void Upload(const Json& args, Callbacks) override { calls.push_back("uploadFile " + Url(args)); }
  // Answers through its return value instead of callbacks; the module passes that result on to the
  // caller.
  ApiResult GetNetworkType(const Json&) override {
    calls.push_back("getNetworkType");
    return ApiResult::Success({{"networkType", "wifi"}});
  }
  std::vector<std::string> calls;
};

TEST(MatchDomainList, Table) {
  struct Row {
    std::string origin;  // with the port when the URL names one
    int port;            // -1: none
    std::vector<QString> patterns;
    bool matches;
  };
  // 1 << 20 is 1048576 characters, enough to exhaust the stack if matching recursed once per
  // character.
  const std::string huge = "https://" + std::string(1 << 20, 'b') + ".vt.example";
  const Row rows[] = {
      {"https://api.vt.example", -1, {}, false},
      {"https://api.vt.example", -1, {".*"}, true},
      {"https://api.vt.example", -1, {"https://*.vt.example"}, true},
      {"https://API.VT.Example", -1, {"https://*.vt.example"}, true},  // case is ignored
      {"https://api.vt.example", 8443, {"https://*.vt.example"}, true},  // any port, through the origin without it
      {"https://api.vt.example", 8443, {"https://*.vt.example:8443"}, true},
      {"https://api.vt.example", -1, {"https://*.vt.example:8443"}, false},
      {"https://api.vt.example", 9, {"https://*.vt.example:8443"}, false},
      {"https://api.vt.example", -1, {"api.vt.example"}, false},  // no scheme: nothing matches
      {"http://api.vt.example", -1, {"https://*.vt.example"}, false},
      {"https://apixvt.example", -1, {"https://api.vt.example"}, false},  // "." is a literal dot
      {"https://api.vt.example.evil", -1, {"https://*.vt.example"}, false},  // anchored at the end
      {"https://api.vt.example\n", -1, {"https://*.vt.example"}, false},  // no end before a line end
      {"https://api.vt.example", -1, {"https://(api.vt.example", "https://api.vt.example"}, true},  // bad one skipped
      {"https://api.vt.example", -1, {"https://(api.vt.example"}, false},
      {"https://a.vt.example", -1, {"https://(a|b).vt.example"}, true},  // other characters keep their meaning
      {huge, -1, {"https://*.vt.example"}, true},  // a 1 MB origin: no recursion on its length
      {huge, -1, {"https://*.other.example"}, false},
  };
  for (const Row& row : rows) {
    const QString without_port = QString::fromStdString(row.origin);
    const QString with_port = row.port == -1 ? without_port : without_port + ":" + QString::number(row.port);
    // The failure message shows the first 60 characters only, so that the megabyte origins do not
    // flood the output.
    EXPECT_EQ(NetworkModule::MatchDomainList(with_port, without_port, row.patterns), row.matches)
        << row.origin.substr(0, 60) << " " << (row.patterns.empty() ? "" : row.patterns[0].toStdString());
  }
}

class NetworkModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seam holds a plain pointer to a member of this fixture, so it is valid only while the
    // fixture lives; TearDown clears it.
    ApiSeams::Get().network = &network_;
    auto& applet = ConfigScope::Service().applet_;
    applet.groupId = "g1";
    applet.domainWhitelist = {"https://*.vt.example"};
    // This host also fits the whitelist pattern above, so refusing it depends on the blacklist
    // being honoured.
    applet.domainBlacklist = {"https://bad.vt.example"};
  }
  void TearDown() override { ApiSeams::Get().network = nullptr; }

  // Returns the latest answer of the whole test, not necessarily this call's: after a request that
  // the recorder leaves unanswered, the value says nothing about that request.
  Json Run(const QString& name, const Json& params) {
    auto request = Call(name, params);
    registry_.Dispatch(request, answers_.Function(), nullptr);
    return answers_.LastData();
  }

  ConfigScope config_;
  Targets targets_;
  Answers answers_;
  RecordingNetwork network_;
  ApiManager registry_{Page(kPageNormal)};
};

TEST_F(NetworkModuleTest, RefusedCallsNeverReachTheNetworkServices) {
  LogCapture log;
  EXPECT_EQ(Run("request", {{"url", "https://bad.vt.example/a"}}), (Json{{"errMsg", "url in blacklist"}}));
  // The log names the origin without the path "/a", because the origin is what gets matched. In
  // the next case the port 81 is part of it.
  EXPECT_TRUE(log.Contains("error|Url https://bad.vt.example matches blacklist!"));
  EXPECT_EQ(Run("downloadFile", {{"url", "https://elsewhere.example:81/a"}}),
            (Json{{"errMsg", "url not in domain list"}}));
  EXPECT_TRUE(log.Contains("error|Url https://elsewhere.example:81 not in whitelist!"));
  EXPECT_EQ(Run("uploadFile", {{"url", 5}}), (Json{{"errMsg", "url not in domain list"}}));  // a "url" of any type is checked
  // This API needs no url, yet one that is present is checked all the same, so the argument's
  // presence starts the check and not the API's name.
  EXPECT_EQ(Run("getNetworkType", {{"url", "ftp://x"}}), (Json{{"errMsg", "url not in domain list"}}));
  // A megabyte of path must not disturb the check, which still refuses the call because of its
  // host.
  EXPECT_EQ(Run("request", {{"url", "https://elsewhere.example/" + std::string(1 << 20, 'a')}}),
            (Json{{"errMsg", "url not in domain list"}}));
  EXPECT_EQ(answers_.LastCode(), 1);
  EXPECT_TRUE(network_.calls.empty());
}

TEST_F(NetworkModuleTest, AllowedCallsAreHandedOnByName) {
  Run("request", {{"url", "https://api.vt.example/a"}});
  Run("downloadFile", {{"url", "https://cdn.vt.example/f"}});
  Run("uploadFile", {{"url", "https://up.vt.example/u"}});
  // Taken just before the abort, so the comparison covers that one call whatever was answered
  // earlier.
  const int answered_before = answers_.Count();
  Run("taskAbort", {{"taskId", "t1"}});
  EXPECT_EQ(answers_.Count(), answered_before);  // never answered
  EXPECT_EQ(Run("getNetworkType", Json::object()), (Json{{"networkType", "wifi"}}));
  Run("request", {{"url", "https://api.vt.example/" + std::string(1 << 20, 'a')}});
  auto not_json = Call("request");
  // Text that does not parse yields no arguments, so the domain check is passed over and the
  // recorder sees an empty url: the last entry expected below is "request g1 " with nothing after
  // the space.
  not_json.paramsString = "oops";
  registry_.Dispatch(not_json, answers_.Function(), nullptr);  // no "url" to check: handed on as it is
  EXPECT_EQ(network_.calls, (std::vector<std::string>{"request g1 https://api.vt.example/a",
                                                      "downloadFile vtapp1 https://cdn.vt.example/f",
                                                      "uploadFile https://up.vt.example/u",
                                                      "taskAbort {\"taskId\":\"t1\"}", "getNetworkType",
                                                      "request g1 https://api.vt.example/" + std::string(1 << 20, 'a'),
                                                      "request g1 "}));
}

TEST_F(NetworkModuleTest, BlackListWinsAndTemporaryAppletsSkipTheLists) {
  auto& applet = ConfigScope::Service().applet_;
  // This pattern admits every origin, so the refusal that follows can come only from the
  // blacklist.
  applet.domainWhitelist = {".*"};
  applet.domainBlacklist = {"https://*.vt.example"};
  EXPECT_EQ(Run("request", {{"url", "https://api.vt.example/a"}}), (Json{{"errMsg", "url in blacklist"}}));
  // An empty whitelist admits nothing; it does not mean that there is no restriction.
  applet.domainWhitelist.clear();
  EXPECT_EQ(Run("request", {{"url", "https://any.example/a"}}), (Json{{"errMsg", "url not in domain list"}}));
  // Both lists still stand against the next url: the blacklist matches it and the whitelist is
  // empty. It goes through because of this setting alone.
  ConfigScope::Config().settings_["qr_type"] = "temporary";
  Run("request", {{"url", "https://api.vt.example/a"}});
  // The two refused calls left no trace, so the recorder holds just the temporary applet's
  // request.
  EXPECT_EQ(network_.calls, std::vector<std::string>{"request g1 https://api.vt.example/a"});
}

TEST_F(NetworkModuleTest, WithoutNetworkServicesCallsFail) {
  ApiSeams::Get().network = nullptr;
  // The url is one the lists allow, so the error comes from the absent service and not from the
  // domain check.
  EXPECT_EQ(Run("request", {{"url", "https://api.vt.example/a"}}), (Json{{"errMsg", "network service unavailable"}}));
}

}  // namespace
