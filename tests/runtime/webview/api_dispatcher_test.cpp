/*
 * Checks how the process-wide factory decides what ApiDispatcher::Create returns. Without a
 * factory, or with one that yields null, a call must end in code 1; with one installed, the
 * dispatcher it makes must hold the page given to Create. Each test sets the factory it needs and
 * the last step empties it again, so no setting leaks from one to the other.
 */
#include "webview/api_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>

namespace domain = com::quandrel::veltor::domain;
namespace util = com::quandrel::veltor::util;
namespace webview = com::quandrel::veltor::webview;

namespace {

class EchoDispatcher : public webview::ApiDispatcher {
 public:
  explicit EchoDispatcher(std::shared_ptr<domain::PageModel> page) : page_(std::move(page)) {}
  void Dispatch(domain::VelTorBridgeModel& record, ResultCallback callback, nlohmann::json*) override {
    util::ApiResponse response(nlohmann::json{{"view", page_->id}, {"api", record.C.toStdString()}});
    callback(response);
  }
  std::shared_ptr<domain::PageModel> page_;
};

util::ApiResponse Call(webview::ApiDispatcher& dispatcher, const char* api) {
  domain::VelTorBridgeModel record;
  record.C = QString::fromLatin1(api);
  util::ApiResponse seen;
  // Code -1 stands for "no answer came": a dispatcher that never calls back leaves it in place and
  // fails the tests, which expect 0 or 1.
  seen.SetCode(-1);
  dispatcher.Dispatch(record, [&](util::ApiResponse response) { seen = std::move(response); }, nullptr);
  return seen;
}

TEST(ApiDispatcherTest, WithoutFactoryEveryNameIsUnknown) {
  webview::ApiDispatcher::SetFactory({});
  auto dispatcher = webview::ApiDispatcher::Create(std::make_shared<domain::PageModel>());
  const util::ApiResponse response = Call(*dispatcher, "getSystemInfo");
  EXPECT_EQ(response.code, 1);
  EXPECT_EQ(response.data, nlohmann::json::object());
}

TEST(ApiDispatcherTest, InstalledFactoryMakesOneDispatcherPerViewAndEmptyFactoryRestoresDefault) {
  webview::ApiDispatcher::SetFactory(
      [](std::shared_ptr<domain::PageModel> page) { return std::make_shared<EchoDispatcher>(std::move(page)); });
  auto page = std::make_shared<domain::PageModel>();
  page->id = 42;
  auto dispatcher = webview::ApiDispatcher::Create(page);
  const util::ApiResponse response = Call(*dispatcher, "echo");
  EXPECT_EQ(response.code, 0);
  EXPECT_EQ(response.data, (nlohmann::json{{"api", "echo"}, {"view", 42}}));

  // A null from the factory must not reach the caller: the result of Create is dereferenced at
  // once here.
  webview::ApiDispatcher::SetFactory([](std::shared_ptr<domain::PageModel>) { return nullptr; });
  EXPECT_EQ(Call(*webview::ApiDispatcher::Create(page), "echo").code, 1);
  webview::ApiDispatcher::SetFactory({});
  EXPECT_EQ(Call(*webview::ApiDispatcher::Create(page), "echo").code, 1);
}

}  // namespace
