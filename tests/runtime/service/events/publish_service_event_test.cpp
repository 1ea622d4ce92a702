// Native service events reach the service view's subscribe slot as compact JSON.
#include "service/publish_service_event.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "app/message_targets.h"
#include "service_page_recorder.h"

namespace {

using com::quandrel::veltor::service::PublishServiceEvent;
using com::quandrel::veltor::util::MessageTargets;
using Json = nlohmann::json;

TEST(PublishServiceEvent, WithoutServicePageTheEventIsDropped) {
  // The targets are shared by the whole process, so the slot is emptied here instead of relying on
  // what an earlier test left.
  MessageTargets::Instance().Set(MessageTargets::kServicePage, nullptr);
  PublishServiceEvent("onTCPEvent", Json::object());  // no receiver, no crash
}

TEST(PublishServiceEvent, CompactSortedUnescapedTextAndViewIdZero) {
  ServicePageRecorder page;
  MessageTargets::Instance().Set(MessageTargets::kServicePage, &page);
  PublishServiceEvent("onUDPEvent", Json{{"method", "error"}, {"data", nullptr}, {"text", "中文\"q\""}});
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].name, "onUDPEvent");
  // The members were given as method, data, text; nlohmann::json keeps object keys sorted, so
  // "data" comes first.
  EXPECT_EQ(page.events[0].json, QString::fromUtf8(R"({"data":null,"method":"error","text":"中文\"q\""})"));
  EXPECT_EQ(page.events[0].view_id, 0);
  // Invalid UTF-8 in a payload text is replaced, never thrown.
  PublishServiceEvent("onInnerAudio", Json{{"t", std::string("a\xff")}});
  EXPECT_EQ(page.events.size(), 2u);
  // The recorder is a local, so it is taken out of the shared slot before it is destroyed.
  MessageTargets::Instance().Set(MessageTargets::kServicePage, nullptr);
}

TEST(PublishServiceEvent, FromAWorkerTheCallIsQueuedToTheMainThread) {
  ServicePageRecorder page;
  MessageTargets::Instance().Set(MessageTargets::kServicePage, &page);
  QEventLoop loop;
  // Connected before the worker starts, so the arrival cannot be missed. The queued call is
  // delivered only once the loop runs, and the timer ends the loop after ten seconds if nothing
  // arrives.
  QObject::connect(&page, &ServicePageRecorder::Received, &loop, &QEventLoop::quit);
  std::unique_ptr<QThread> worker(QThread::create([] { PublishServiceEvent("onTCPEvent", Json{{"a", 1}}); }));
  worker->start();
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  // Destroying a QThread that is still running is fatal, so the worker is joined before its
  // pointer goes out of scope.
  worker->wait();
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].json, R"({"a":1})");
  EXPECT_EQ(page.thread, QThread::currentThread());
  MessageTargets::Instance().Set(MessageTargets::kServicePage, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Queued calls and the local event loop need an application object, so it is created before the
  // tests run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
