// The runtime's link when the library takes nothing for a while (it stops reading while its
// host's callbacks lag behind): what waits for it stays bounded and in order, nothing is
// lost without a word, and a page's call to a host API that cannot go out fails at once.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "apis/custom_api_service.h"
#include "domain/veltor_bridge_model.h"
#include "link_server.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_service_page.h"
#include "shared_link.h"

namespace {

using com::quandrel::veltor::domain::VelTorBridgeModel;
using com::quandrel::veltor::manager::AppIpcManager;
using com::quandrel::veltor::manager::AppServicePage;
using com::quandrel::veltor::service::CustomApiService;
using com::quandrel::veltor::util::ApiCallbacks;
using com::quandrel::veltor::util::ApiResponse;
using nlohmann::json;

constexpr qint64 kBound = 4 * 1024 * 1024;

// Sends 1 MiB messages numbered from 0 until the link refuses one (at most `limit`); the
// numbers it took.
std::vector<int> SendUntilRefused(AppIpcManager& link, int limit) {
  std::vector<int> taken;
  for (int n = 0; n < limit; ++n) {
    if (!link.Send("custom_info", json{{"n", n}, {"blob", std::string(1 << 20, 'x')}}, 0)) break;
    taken.push_back(n);
    EXPECT_LE(link.PendingBytes(), kBound) << n;
  }
  return taken;
}

TEST(LinkBacklog, StaysWithinItsBoundAndWhatItTookArrivesInOrder) {
  LinkServer server;
  AppIpcManager link;
  link.SetWriteStallMs(60000);  // only the bound of the backlog acts here
  link.SetMaxPendingBytes(kBound);
  std::size_t shutdowns = 0;
  QObject::connect(&link, &AppIpcManager::IpcMessage, [&](const std::string& type, const json&) {
    shutdowns += type == "shutdown" ? 1 : 0;
  });
  link.ConnectToWrapper(server.path(), json{{"appid", "vtapp1"}});
  ASSERT_TRUE(server.WaitForEnvelopes(1));
  server.StopReading();

  const std::vector<int> taken = SendUntilRefused(link, 32);
  ASSERT_LT(taken.size(), 32u) << "the link took 32 MiB that nobody read";
  EXPECT_FALSE(taken.empty());
  EXPECT_EQ(shutdowns, 0u);

  server.ResumeReading();
  ASSERT_TRUE(server.WaitForEnvelopes(1 + taken.size()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.PendingBytes() == 0; }, 10000));
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(server.received()[1 + i]["data"]["n"], taken[i]) << i;
  }
  // Once the library has caught up, messages go out again.
  EXPECT_TRUE(link.Send("dom_ready", json::object(), 0));
  ASSERT_TRUE(server.WaitForEnvelopes(2 + taken.size()));
  EXPECT_EQ(server.received().back()["type"], "dom_ready");
  EXPECT_EQ(shutdowns, 0u);
}

// A page's call of a host API whose message the link does not take (here: too much already
// waits for the library) fails at once, instead of waiting for an answer that cannot come.
TEST(LinkBacklog, AHostCallThatCannotGoOutFailsAtOnce) {
  AppIpcManager& link = AppIpcManager::Instance();
  link.SetWriteStallMs(60000);
  link.SetMaxPendingBytes(kBound);
  const std::size_t mark = SharedLink().received().size();
  SharedLink().StopReading();
  const std::vector<int> taken = SendUntilRefused(link, 32);
  ASSERT_LT(taken.size(), 32u);
  // Not a byte more now.
  link.SetMaxPendingBytes(link.PendingBytes());

  auto failed = std::make_shared<std::vector<json>>();
  const int64_t id = CustomApiService::GetInstance().AddCallback(std::make_shared<ApiCallbacks>(
      [](ApiResponse) { ADD_FAILURE() << "succeeded"; }, [failed](ApiResponse answer) { failed->push_back(answer.data); },
      nullptr));
  VelTorBridgeModel call;
  call.event = QStringLiteral("vtHostEcho");
  call.extraCommand = QStringLiteral("__process_invoke_customapi__");
  call.paramsString = QStringLiteral("{}");
  call.customApiCallbackId = id;
  AppServicePage page(nullptr, nullptr, nullptr);
  page.OnServiceMessage(call);
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ(failed->at(0).value("errMsg", ""), "vtHostEcho:fail host not reachable");
  EXPECT_EQ(CustomApiService::GetInstance().FindCallback(id), nullptr);

  // The next tests of the process find the shared server as it was: everything read.
  SharedLink().ResumeReading();
  EXPECT_TRUE(SharedLink().WaitForEnvelopes(mark + taken.size()));
  link.SetMaxPendingBytes(AppIpcManager::kMaxPendingBytes);
  link.SetWriteStallMs(AppIpcManager::kWriteStallMs);
}

}  // namespace
