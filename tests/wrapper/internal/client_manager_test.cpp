/*
 * Checks how the process-wide client manager tracks pending calls, which numbers it reads from a
 * configuration, and how registered API names reach the start parameters. The callback tests take
 * a fresh id from NextSequence, store an entry under it, answer from one side or the other, and
 * watch whether the entry survives. The manager and the registrations outlive a single test, so
 * the tests use fresh ids and names of their own instead of expecting an empty state.
 */
#include "client_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "start_params.h"
#include "veltor_wrapper.h"

namespace {

using com::quandrel::veltor::platform::ClientCallback;
using com::quandrel::veltor::platform::ClientManager;
using com::quandrel::veltor::platform::kHostRequest;
using com::quandrel::veltor::platform::kRuntimeApiCall;
using nlohmann::json;

ClientManager& Manager() { return *ClientManager::Instance(); }

struct WorkerCase {
  const char* name;
  // Without a value the test passes a null pointer, which is a different case from an empty
  // object.
  std::optional<json> parameters;
  json configuration;
  int count;
};

class WorkerCount : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerCount, PerStartFirstThenStoreThenOne) {
  const WorkerCase& c = GetParam();
  EXPECT_EQ(ClientManager::GetWorkerCountFromCfg(c.parameters ? &*c.parameters : nullptr, c.configuration), c.count);
}

// A present key without digits gives 0, not the default of 1. In " +4x" the blank and the sign are
// skipped and reading stops at the x, giving 4, while 99999999999 is cut to the largest 32-bit
// int.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerCount,
    ::testing::Values(WorkerCase{"PerStartText", json{{"workers", "3"}}, json{{"workers", "5"}}, 3},
                      WorkerCase{"StoreWhenPerStartLacksIt", json::object(), json{{"workers", "5"}}, 5},
                      WorkerCase{"NullParameters", std::nullopt, json{{"workers", " +4x"}}, 4},
                      WorkerCase{"NeitherGivesOne", json::object(), json::object(), 1},
                      WorkerCase{"NoDigitsGivesZero", json{{"workers", "many"}}, json::object(), 0},
                      WorkerCase{"Negative", json{{"workers", "-2"}}, json::object(), -2},
                      WorkerCase{"NumberAccepted", json{{"workers", 6}}, json::object(), 6},
                      WorkerCase{"HugeIsCut", json{{"workers", "99999999999"}}, json::object(), 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallbackStore, FirstEntryStaysAndUnknownIdsReadEmpty) {
  const int id = Manager().NextSequence();
  Manager().StoreCallback(id, ClientCallback{"first", nullptr, nullptr, 1, kHostRequest, {}});
  // The id is already taken, so this call changes nothing and the lookup below still finds
  // "first".
  Manager().StoreCallback(id, ClientCallback{"second", nullptr, nullptr, 2, kHostRequest, {}});
  EXPECT_EQ(Manager().GetCallback(id).appid, "first");
  Manager().EraseCallback(id);
  // An unknown id reads as an entry with an empty appid, which the tests below use as the sign
  // that a request has ended.
  EXPECT_EQ(Manager().GetCallback(id).appid, "");
  EXPECT_LT(id, Manager().NextSequence());
}

// Copies each answer into the vector behind user_data, so the texts can be compared after the
// callback has returned. The data must not be null, since a string is built from it.
void CountResult(const char* data, void* user_data) {
  auto* seen = static_cast<std::vector<std::string>*>(user_data);
  seen->push_back(data);
}

TEST(AnswerRoad, OnlyTheRuntimeARequestWentToMayAnswerIt) {
  std::vector<std::string> seen;
  const int id = Manager().NextSequence();
  Manager().StoreCallback(id, ClientCallback{"runtime-a-appid01", CountResult, &seen, 0, kHostRequest, {}});
  // The id is right but the sender is not: the callback must not run, and the entry must stay for
  // the real answer.
  Manager().OnIpcMessageCallApi("runtime-b-appid01", json{{"callbackid", id}, {"data", "forged"}});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(Manager().GetCallback(id).appid, "runtime-a-appid01");
  Manager().OnIpcMessageCallApi("runtime-a-appid01", json{{"callbackid", id}, {"data", "real"}});
  // The first answer used up the entry, so this repeat finds none and the callback runs only once.
  Manager().OnIpcMessageCallApi("runtime-a-appid01", json{{"callbackid", id}, {"data", "again"}});
  // The callback gets the data as JSON text, so the string arrives with its quotes.
  EXPECT_EQ(seen, std::vector<std::string>{"\"real\""});
  EXPECT_EQ(Manager().GetCallback(id).appid, "");

  // A runtime cannot end a host-API call that waits for the host either.
  const int call = Manager().NextSequence();
  // Here the app id matches, and only the kind kRuntimeApiCall keeps the runtime's answer from
  // ending the entry.
  Manager().StoreCallback(call, ClientCallback{"runtime-a-appid01", nullptr, nullptr, 9, kRuntimeApiCall, {}});
  Manager().OnIpcMessageCallApi("runtime-a-appid01", json{{"callbackid", call}, {"data", 1}});
  EXPECT_EQ(Manager().GetCallback(call).appid, "runtime-a-appid01");
}

// The host answers the runtimes' calls; its own requests wait for their runtime, so an answer
// of the host under such an id ends nothing and the runtime's answer still reaches it.
TEST(AnswerRoad, TheHostCannotEndItsOwnRequest) {
  std::vector<std::string> seen;
  const int id = Manager().NextSequence();
  Manager().StoreCallback(id, ClientCallback{"runtime-c-appid01", CountResult, &seen, 0, kHostRequest, {}});
  // The two calls report the same refusal with different codes, and neither removes the entry.
  EXPECT_EQ(Manager().SendSuccessCallbackRes(id, json::object()), VELTOR_ERROR_FAILED);
  EXPECT_EQ(Manager().SendFailureCallbackRes(id, json::object()), VELTOR_ERROR_APPID_NO_EXISTS);
  Manager().OnIpcMessageCallApi("runtime-c-appid01", json{{"callbackid", id}, {"data", {{"n", 1}}}});
  EXPECT_EQ(seen, std::vector<std::string>{R"({"n":1})"});
}

struct TimeoutCase {
  const char* name;
  json configuration;
  long long milliseconds;
};

class RequestTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(RequestTimeout, IsThePositiveNumberOfTheStoreElseTheDefault) {
  EXPECT_EQ(ClientManager::RequestTimeoutFromCfg(GetParam().configuration).count(), GetParam().milliseconds);
}

// Unlike the worker count, zero, negative and digitless values fall back to 60000, and 2.5 does so
// too instead of being cut to 2. Values above a day are capped at 24 * 60 * 60 * 1000 = 86400000.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTimeout,
    ::testing::Values(TimeoutCase{"Absent", json{{"workers", "2"}}, 60000}, TimeoutCase{"NoObject", json(), 60000},
                      TimeoutCase{"Text", json{{"request_timeout_ms", "250"}}, 250},
                      TimeoutCase{"Number", json{{"request_timeout_ms", 1500}}, 1500},
                      TimeoutCase{"Zero", json{{"request_timeout_ms", "0"}}, 60000},
                      TimeoutCase{"Negative", json{{"request_timeout_ms", -5}}, 60000},
                      TimeoutCase{"NoDigits", json{{"request_timeout_ms", "soon"}}, 60000},
                      TimeoutCase{"Fraction", json{{"request_timeout_ms", 2.5}}, 60000},
                      TimeoutCase{"BeyondADay", json{{"request_timeout_ms", "99999999999"}}, 86400000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerRoad, HostAnswersForAGoneRuntimeAreDroppedOnce) {
  const int id = Manager().NextSequence();
  Manager().StoreCallback(id, ClientCallback{"gone-runtime-app01", nullptr, nullptr, 4, kRuntimeApiCall, {}});
  // The entry exists but no client has its app id, so the answer is dropped together with the
  // entry. The second call then finds no entry and gets VELTOR_ERROR_FAILED, while the failure
  // variant reports a missing entry as VELTOR_ERROR_APPID_NO_EXISTS.
  EXPECT_EQ(Manager().SendSuccessCallbackRes(id, json::object()), VELTOR_ERROR_APPID_NO_EXISTS);
  EXPECT_EQ(Manager().SendSuccessCallbackRes(id, json::object()), VELTOR_ERROR_FAILED);
  EXPECT_EQ(Manager().SendFailureCallbackRes(id, json::object()), VELTOR_ERROR_APPID_NO_EXISTS);
}

// Handlers that do nothing, because the test looks only at the registered names.
void NoApi(const char*, const char*, void*, int) {}
void NoProxy(const char*, const char*, void*, int, const char*) {}

TEST(Registrations, NamesAreSplitTrimmedAndTravelInTheStartParameters) {
  // Splitting at the commas gives "reg_a", "reg_b", "" and "reg_c": blanks around a name go, but
  // the empty name between two commas is kept.
  veltor_register_api(kVelTorAppletApi, "reg_a, reg_b ,,reg_c", NoApi, nullptr);
  veltor_register_api(kVelTorWebViewApi, "\treg_web\n", NoApi, nullptr);
  veltor_register_api(static_cast<VelTorApiType>(2), "reg_dropped", NoApi, nullptr);
  ASSERT_EQ(veltor_register_proxy("reg_proxy", NoProxy, nullptr), 0);
  const json grouped = com::quandrel::veltor::wrapper::group_params(
      json{{"language", "en"}, {"workers", "2"}}, "", nullptr);
  const json apis = grouped["apis"];
  // Each name is searched for instead of comparing the whole list, which may also hold names
  // registered elsewhere in the process.
  for (const char* name : {"reg_a", "reg_b", "", "reg_c"}) {
    EXPECT_NE(std::find(apis.begin(), apis.end(), name), apis.end()) << name;
  }
  EXPECT_EQ(std::find(apis.begin(), apis.end(), "reg_dropped"), apis.end());
  EXPECT_NE(std::find(grouped["web_apis"].begin(), grouped["web_apis"].end(), "reg_web"), grouped["web_apis"].end());
  // proxy_methods is a string holding JSON text, not an array, hence the substring search.
  EXPECT_NE(grouped["proxy_methods"].get<std::string>().find("{\"method\":\"reg_proxy\"}"), std::string::npos);
  EXPECT_EQ(grouped["language"], "en");
  EXPECT_FALSE(grouped.contains("workers"));
}

}  // namespace
