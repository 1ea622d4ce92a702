// One process for the link and lifecycle logic that needs no browser engine: widgets on the
// offscreen platform, the runtime context set up once for the app id "vtapp1".
#include <gtest/gtest.h>

#include <QApplication>

#include <QTest>
#include <memory>

#include "api/launch_query_params.h"
#include "app/logging.h"
#include "app/veltor_service.h"
#include "domain/veltor_bridge_model.h"
#include "manager/app_ipc_manager.h"
#include "shared_link.h"

namespace {
std::unique_ptr<LinkServer> g_link;
}

LinkServer& SharedLink() { return *g_link; }

std::vector<nlohmann::json> ReceivedSince(std::size_t mark, std::size_t count, int timeout_ms) {
  g_link->WaitForEnvelopes(mark + count, timeout_ms);
  const auto& all = g_link->received();
  return std::vector<nlohmann::json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
}

nlohmann::json NextProxyRequest(std::size_t* mark) {
  const std::vector<nlohmann::json> got = ReceivedSince(*mark, 1);
  if (got.empty()) return nullptr;
  ++*mark;
  EXPECT_EQ(got[0].value("type", ""), "request_proxy_method");
  return got[0].value("data", nlohmann::json());
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  com::quandrel::veltor::util::Logging::InstallEarlyHandler();
  QApplication app(argc, argv);
  com::quandrel::veltor::domain::VelTorBridgeModel::RegisterMetaType();
  auto& config = com::quandrel::veltor::service::VelTorService::GetInstance().GetConfig();
  config.app_id_ = QStringLiteral("vtapp1");
  config.appstore_ = QStringLiteral("store-one");
  // The process's proxy manager reads its methods once, on first use.
  config.settings_["proxy_methods"] =
      R"([{"method":"offline_applet","timeout":"1"},{"method":"gray_release"},{"method":"user_card","timeout":"1"}])";
  g_link = std::make_unique<LinkServer>();
  com::quandrel::veltor::manager::AppIpcManager::Instance().ConnectToWrapper(g_link->path(), nlohmann::json::object());
  if (!g_link->WaitForConnection()) return 1;
  if (!QTest::qWaitFor([] { return g_link->socket()->state() == QLocalSocket::ConnectedState; })) return 1;
  const int result = RUN_ALL_TESTS();
  g_link.reset();
  return result;
}
