/*
 * Checks how bridge records travel from the posting functions to the objects registered as
 * targets. A test registers receivers in the process-wide target table, posts records and compares
 * what the receivers' slots noted down. Posts from the receiver's own thread are expected to
 * arrive before the function returns, while those from another thread need a running event loop.
 */
#include "app/message_posting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "app/message_targets.h"
#include "message_posting_test_targets.h"

namespace {

using com::quandrel::veltor::domain::VelTorBridgeModel;
using com::quandrel::veltor::util::MessageTargets;
namespace util = com::quandrel::veltor::util;

class MessagePosting : public ::testing::Test {
 protected:
  // A queued call across threads has to copy its argument, for which Qt needs the type registered.
  static void SetUpTestSuite() { VelTorBridgeModel::RegisterMetaType(); }
  void TearDown() override {
    // The table outlives the test while the receivers are locals of its body, so every entry is
    // emptied for the next test.
    for (int t = 0; t < MessageTargets::kTargetCount; ++t) {
      MessageTargets::Instance().Set(static_cast<MessageTargets::Target>(t), nullptr);
    }
  }
  static VelTorBridgeModel Model(const char* c) {
    VelTorBridgeModel model;
    model.C = c;
    model.callbackId = 7;
    return model;
  }
};

TEST_F(MessagePosting, EachFunctionReachesItsSlotBeforeReturning) {
  AppTarget ipc, window;
  ViewTarget pages;
  ServiceTarget service;
  CallbackTarget custom;
  auto& targets = MessageTargets::Instance();
  targets.Set(MessageTargets::kCallbackManager, &custom);
  targets.Set(MessageTargets::kIpcMessage, &ipc);
  targets.Set(MessageTargets::kWindow, &window);
  targets.Set(MessageTargets::kPageManager, &pages);
  targets.Set(MessageTargets::kServicePage, &service);

  util::PostToIpcMessage(Model("ipc"));
  util::PostToWindow(Model("window"));
  util::PostToPageManager(Model("pages"));
  util::PostToServicePage(Model("service"));
  util::PostH5ToPageManager(Model("web"));
  util::PostToCallbackManager(Model("custom"));

  EXPECT_EQ(ipc.received, QStringList{"ipc"});
  EXPECT_EQ(window.received, QStringList{"window"});
  // Two functions share this receiver but use different slots; the "h5:" prefix shows which one
  // ran.
  EXPECT_EQ(pages.received, (QStringList{"pages", "h5:web"}));
  EXPECT_EQ(custom.received, QStringList{"custom"});
  EXPECT_EQ(service.received, QStringList{"service"});
  EXPECT_EQ(ipc.last_callback_id, 7);
}

TEST_F(MessagePosting, WindowAndServicePageGetTheApiNameAsEvent) {
  AppTarget window;
  ServiceTarget service;
  MessageTargets::Instance().Set(MessageTargets::kWindow, &window);
  MessageTargets::Instance().Set(MessageTargets::kServicePage, &service);
  VelTorBridgeModel call = Model("showToast");
  // A set C must replace this old event on the way. The second record has no C, and there its own
  // event must be kept.
  call.event = "stale";
  util::PostToWindow(call);
  util::PostToServicePage(call);
  VelTorBridgeModel event_only;
  event_only.event = "onSocketOpen";
  util::PostToServicePage(event_only);
  EXPECT_EQ(window.events, QStringList{"showToast"});
  EXPECT_EQ(service.events, (QStringList{"showToast", "onSocketOpen"}));
}

TEST_F(MessagePosting, WithoutTargetNothingHappens) {
  util::PostToPageManager(Model("lost"));
  ViewTarget pages;
  MessageTargets::Instance().Set(MessageTargets::kPageManager, &pages);
  EXPECT_TRUE(pages.received.isEmpty());
  {
    ViewTarget gone;
    MessageTargets::Instance().Set(MessageTargets::kPageManager, &gone);
  }
  util::PostToPageManager(Model("after destruction"));  // the target is gone: no call, no crash
}

TEST_F(MessagePosting, FromAnotherThreadTheCallIsQueuedToTheTargetsThread) {
  ViewTarget pages;
  MessageTargets::Instance().Set(MessageTargets::kPageManager, &pages);
  QEventLoop loop;
  // Connected before the thread starts. The queued slot cannot run until loop.exec() handles
  // events here, so the quit signal is not emitted too early.
  QObject::connect(&pages, &ViewTarget::Received, &loop, &QEventLoop::quit);
  std::unique_ptr<QThread> thread(QThread::create([] { util::PostToPageManager(Model("queued")); }));
  thread->start();
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // guard only; the signal ends the wait
  loop.exec();
  thread->wait();
  EXPECT_EQ(pages.received, QStringList{"queued"});
  // The slot must have run on the thread that owns the receiver, not on the one that posted.
  EXPECT_EQ(pages.thread_of_last_call, QThread::currentThread());
}

}  // namespace

int main(int argc, char** argv) {
  // The queued delivery test needs an application object for its event loop, hence a main of its
  // own.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
