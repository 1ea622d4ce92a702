// A host starts an applet from a QR code through the SDK library. The real runtime resolves
// the code at the stand-in platform server and announces the applet the code names, under
// that applet's identify, not the one it was started with. The library still knows it as
// the runtime it spawned: the applet runs to its first page, and the start's parameter file
// (named by the code, holding the store's secret) is gone once the runtime has announced
// itself. Every wait is on an event (host callbacks, process ends).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include <optional>
#include <string>

#include "host_world.h"

namespace veltor_test {
namespace {

using nlohmann::json;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;

TEST(SdkQrStart, TheRuntimeOfACodeRunsItsAppletAndTheStartsFileGoesWithItsAnnouncement) {
  HostWorld world;
  ASSERT_EQ(world.Init(json{{"preload_process_number", "0"}}), VELTOR_OK);
  const json code = world.server().Command(
      json{{"cmd", "qr"}, {"infoid", "vtqrcode0001"}, {"info", {{"type", "release"}, {"appId", kOnePage}}}});
  const std::string text = code.value("qr_code", "");
  ASSERT_FALSE(text.empty()) << code;
  ASSERT_EQ(world.sdk().veltor_register_lifecycle(kOnePage.c_str(), kLifecycleAny, RecordLifecycle, &world.events()),
            VELTOR_OK);
  ASSERT_EQ(world.sdk().veltor_start_applet_qrcode(HostWorld::kStore, text.c_str(), nullptr), VELTOR_OK);

  // The runtime of the code was spawned with no applet id.
  std::optional<Runtime> runtime;
  for (const Runtime& candidate : world.Runtimes()) {
    if (candidate.start.is_object() && candidate.start.value("app_id", "-").empty()) runtime = candidate;
  }
  ASSERT_TRUE(runtime.has_value());
  const std::string identify = runtime->start.value("identify", "");
  ASSERT_FALSE(identify.empty());
  const std::string file = world.env().data_root() + "/config/" + identify;

  ASSERT_TRUE(world.WaitLifecycle(kLifecycleStarted, kOnePage)) << world.Logs();
  EXPECT_NE(::access(file.c_str(), F_OK), 0) << "the start's parameter file outlived the runtime's announcement";
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kOnePage)) << world.Logs();
  EXPECT_EQ(world.sdk().veltor_is_applet_open(kOnePage.c_str()), 1);
  EXPECT_FALSE(Gone(runtime->pid));
  EXPECT_EQ(world.LifecycleCount(kLifecycleClosed, kOnePage), 0u);
  EXPECT_TRUE(world.guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
