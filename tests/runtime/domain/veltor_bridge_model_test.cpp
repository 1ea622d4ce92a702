// Bridge records read from page JSON: tolerant getters, the id list as JSON text, and the
// shared router callback.
#include "domain/veltor_bridge_model.h"

#include <gtest/gtest.h>

#include <QThread>
#include <set>

namespace {

using com::quandrel::veltor::domain::NextViewId;
using com::quandrel::veltor::domain::PageModel;
using com::quandrel::veltor::domain::RouterCallback;
using com::quandrel::veltor::domain::VelTorBridgeModel;
using Json = nlohmann::json;

// customApiCallbackId is in the text with the value 5 but stays 0, so page JSON cannot set that
// field.
TEST(VelTorBridgeModel, ReadsTheKnownKeysAndNothingElse) {
  VelTorBridgeModel model(Json::parse(
      R"({"C":"getSystemInfo","paramsString":"{}","callbackId":17,"type":"invoke","customApiCallbackId":5})"));
  EXPECT_EQ(model.C, "getSystemInfo");
  EXPECT_EQ(model.paramsString, "{}");
  EXPECT_EQ(model.callbackId, 17);
  EXPECT_EQ(model.type, "invoke");
  EXPECT_EQ(model.customApiCallbackId, 0);
  EXPECT_TRUE(model.command.isEmpty() && model.event.isEmpty() && model.data.isEmpty());
  EXPECT_TRUE(model.webviewIds.isEmpty());
  EXPECT_EQ(model.pageModel.kind, 1);
  EXPECT_EQ(model.routerCallback, nullptr);
}

// Numeric text is converted and a fraction is cut off, so 17.9 gives 17; a boolean or unreadable
// text gives 0. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the row fails if
// integers are read through floating point.
TEST(VelTorBridgeModel, CallbackIdTable) {
  const std::pair<Json, int64_t> rows[] = {
      {Json{{"callbackId", "42"}}, 42}, {Json{{"callbackId", 17.9}}, 17}, {Json{{"callbackId", "x1"}}, 0},
      {Json{{"callbackId", true}}, 0},  {Json::object(), 0},               {Json{{"callbackId", 9007199254740993}}, 9007199254740993},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(VelTorBridgeModel(value).callbackId, expected) << value;
}

TEST(VelTorBridgeModel, MistypedTextsAndIdListsStayEmpty) {
  EXPECT_TRUE(VelTorBridgeModel(Json{{"paramsString", {{"a", 1}}}}).paramsString.isEmpty());
  EXPECT_TRUE(VelTorBridgeModel(Json{{"C", 3}}).C.isEmpty());
  // The id list arrives as a string that itself holds a JSON array. A real array under the key is
  // ignored, and numbers inside the text keep their places as empty strings, so "[3,4]" gives two
  // empty ids.
  EXPECT_EQ(VelTorBridgeModel(Json{{"webviewIds", R"(["3","4"])"}}).webviewIds, (QStringList{"3", "4"}));
  EXPECT_EQ(VelTorBridgeModel(Json{{"webviewIds", "[3,4]"}}).webviewIds, (QStringList{"", ""}));
  EXPECT_TRUE(VelTorBridgeModel(Json{{"webviewIds", Json::array({"3"})}}).webviewIds.isEmpty());
  EXPECT_TRUE(VelTorBridgeModel(Json{{"webviewIds", "not json"}}).webviewIds.isEmpty());
  EXPECT_TRUE(VelTorBridgeModel(Json::array({1, 2})).C.isEmpty());
}

// Counts its living instances in the test's own int, which must outlive every callback that points
// to it.
class CountingCallback : public RouterCallback {
 public:
  explicit CountingCallback(int* alive) : alive_(alive) { ++*alive_; }
  ~CountingCallback() override { --*alive_; }
  void Success(const QString&) override {}
  void Failure(int, const QString&) override {}

 private:
  int* alive_;
};

TEST(VelTorBridgeModel, ACopyKeepsTheRouterCallbackAlive) {
  int alive = 0;
  auto original = std::make_unique<VelTorBridgeModel>();
  original->routerCallback = std::make_shared<CountingCallback>(&alive);
  VelTorBridgeModel copy = *original;
  // From here the copy is the only owner, so a count of 1 shows that it shares the callback rather
  // than borrowing it.
  original.reset();
  EXPECT_EQ(alive, 1);
  // Assigning a blank record drops the last reference, and the callback is destroyed at once.
  copy = VelTorBridgeModel();
  EXPECT_EQ(alive, 0);
}

// The id checks expect exact numbers, so nothing else in this process may take a view id before
// them.
TEST(PageModel, DefaultsFullPathAndIds) {
  const PageModel blank;
  EXPECT_EQ(blank.kind, 1);
  EXPECT_EQ(blank.id, 0);
  EXPECT_TRUE(blank.path.isEmpty() && blank.url.isEmpty() && blank.openType.isEmpty() && blank.query.isEmpty());
  PageModel page(7, "pages/a/a", "", "navigateTo", "x=1", com::quandrel::veltor::domain::kPageNormal);
  EXPECT_EQ(page.FullPath(), "pages/a/a?x=1");
  page.query.clear();
  // An empty query leaves out the question mark as well.
  EXPECT_EQ(page.FullPath(), "pages/a/a");

  // The first id of a process is 100000000, then one more each time, across threads.
  EXPECT_EQ(NextViewId(), 100000000);
  // Each thread writes to its own list, so the id counter is the only thing they share.
  std::vector<int64_t> taken[4];
  std::vector<std::unique_ptr<QThread>> threads;
  for (auto& list : taken) {
    threads.emplace_back(QThread::create([&list] {
      for (int i = 0; i < 500; ++i) list.push_back(NextViewId());
    }));
    threads.back()->start();
  }
  // Every thread must have ended before the lists are read and before the QThread objects are
  // destroyed.
  for (auto& thread : threads) thread->wait();
  std::set<int64_t> all;
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  // Four threads take 500 ids each. A repeated id would make the set smaller than 2000, and the
  // two bounds below then leave no room for a gap.
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(*all.begin(), 100000001);
  EXPECT_EQ(*all.rbegin(), 100002000);
}

}  // namespace
