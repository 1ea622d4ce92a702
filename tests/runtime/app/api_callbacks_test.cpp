/*
 * Checks how one API result reaches a set of success, fail and complete callbacks, and how that
 * set owns what its callables capture. A recorder builds sets that write back into it, and a table
 * of statuses is passed through ApiCallbacks::Invoke and compared with what the recorder saw.
 * Further tests cover ownership: Invoke takes the set over, captures are freed by the time it
 * returns, and callables are destroyed in a fixed order. The last test covers the result record
 * itself.
 */
#include "domain/api_callbacks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using com::quandrel::veltor::util::ApiCallbacks;
using com::quandrel::veltor::util::ApiResponse;
using com::quandrel::veltor::util::ApiResult;
using Json = nlohmann::json;

// Records which callback fired and with what.
struct Recorder {
  std::vector<std::string> calls;
  Json data;
  // Starts at a value no case delivers, so a response code of 0 proves that a callback wrote it.
  int code = -1;

  // The callables hold a pointer to this recorder, so it must stay in place and outlive the set.
  // The complete callback gets no response and leaves data and code as they were.
  ApiCallbacks Make() {
    return ApiCallbacks(
        [this](ApiResponse r) { Record("success", r); }, [this](ApiResponse r) { Record("fail", r); },
        [this] { calls.push_back("complete"); });
  }
  void Record(const char* name, const ApiResponse& response) {
    calls.push_back(name);
    data = response.data;
    code = response.code;
  }
};

// The delivered data and code are compared only where success or fail is expected; in the other
// rows they are fillers.
struct InvokeCase {
  int status;
  Json data;
  std::vector<std::string> calls;
  Json delivered;
  int code;
};

class ApiCallbacksInvoke : public ::testing::TestWithParam<InvokeCase> {};

TEST_P(ApiCallbacksInvoke, CallsTheOneCallbackOfTheStatus) {
  const InvokeCase& c = GetParam();
  Recorder recorder;
  ApiResult result;
  result.status = c.status;
  result.data = c.data;
  ApiCallbacks::Invoke(result, recorder.Make());
  EXPECT_EQ(recorder.calls, c.calls);
  if (!c.calls.empty() && c.calls[0] != "complete") {
    EXPECT_EQ(recorder.data, c.delivered);
    EXPECT_EQ(recorder.code, c.code);
  }
}

// Status 0 calls success, 1 fail, 2 complete, and 3 or -1 nothing. On success null, an empty array
// and an empty object all arrive as {}, while "", 0 and false are values and arrive unchanged.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ApiCallbacksInvoke,
    ::testing::Values(InvokeCase{0, nullptr, {"success"}, Json::object(), 0},
                      InvokeCase{0, Json::array(), {"success"}, Json::object(), 0},
                      InvokeCase{0, Json::object(), {"success"}, Json::object(), 0},
                      InvokeCase{0, Json(""), {"success"}, Json(""), 0},
                      InvokeCase{0, Json(0), {"success"}, Json(0), 0},
                      InvokeCase{0, Json(false), {"success"}, Json(false), 0},
                      InvokeCase{0, Json::parse(R"({"a":1})"), {"success"}, Json::parse(R"({"a":1})"), 0},
                      InvokeCase{1, Json::parse(R"({"errMsg":"why"})"), {"fail"}, Json::parse(R"({"errMsg":"why"})"), 1},
                      InvokeCase{2, Json::parse(R"({"a":1})"), {"complete"}, nullptr, 0},
                      InvokeCase{3, Json::parse(R"({"a":1})"), {}, nullptr, 0},
                      InvokeCase{-1, nullptr, {}, nullptr, 0}));

TEST(ApiCallbacks, InvokeTakesTheSetSoItCannotDeliverTwice) {
  Recorder recorder;
  ApiCallbacks set = recorder.Make();
  ApiCallbacks::Invoke(ApiResult::Success(nullptr), std::move(set));
  ApiCallbacks::Invoke(ApiResult::Success(nullptr), std::move(set));  // NOLINT: moved-from set is empty
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"success"});
}

TEST(ApiCallbacks, ReleasesCapturesOnReturnAndToleratesUnsetCallbacks) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  ApiCallbacks set(nullptr, [token](ApiResponse) {}, nullptr);
  // From here the copy captured by the fail callable is the only owner, so the weak pointer
  // expires exactly when that callable is destroyed.
  token.reset();
  ApiCallbacks::Invoke(ApiResult::Success(nullptr), std::move(set));  // success unset: nothing called
  // The variable set is still in scope here, so the expiry shows that Invoke emptied it rather
  // than that it was destroyed.
  EXPECT_TRUE(watch.expired());
}

TEST(ApiCallbacks, ReleasesCallablesInOrderCompleteFailSuccess) {
  std::vector<std::string> order;
  struct Noter {
    std::vector<std::string>* order;
    std::string name;
    // Runs for temporaries too, not only for the shared objects.
    ~Noter() { order->push_back(name); }
  };
  {
    auto s = std::make_shared<Noter>(Noter{&order, "success"});
    auto f = std::make_shared<Noter>(Noter{&order, "fail"});
    auto c = std::make_shared<Noter>(Noter{&order, "complete"});
    // Drops the entries written by the temporaries that make_shared copied from.
    order.clear();
    ApiCallbacks set([s](ApiResponse) {}, [f](ApiResponse) {}, [c] {});
    // Once the local pointers are gone the set holds the last references, so the end of the block
    // records the order in which it frees its callables.
    s.reset();
    f.reset();
    c.reset();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"complete", "fail", "success"}));
}

TEST(ApiResult, BuildersAndCopyData) {
  EXPECT_EQ(ApiResult().status, 0);
  EXPECT_TRUE(ApiResult().data.is_null());
  EXPECT_EQ(ApiResult::Fail(Json(1)).status, 1);
  ApiResult result = ApiResult::Success(Json::parse(R"({"k":"v"})"));
  // A null target is allowed and ignored; with a real one the old value is overwritten and the
  // result keeps its own data.
  result.CopyData(nullptr);
  Json out = 5;
  result.CopyData(&out);
  EXPECT_EQ(out, Json::parse(R"({"k":"v"})"));
  EXPECT_EQ(result.data, Json::parse(R"({"k":"v"})"));
}

}  // namespace
