// The test bed of the network services, needing no neighbour: one QCoreApplication, a
// temporary data root, a running applet with its app.json in the runtime context, a fake
// service page that records every event, a recorder of a call's callbacks, the loopback
// peers, and the test CA trusted through the default TLS configuration (of this test
// process only).
#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "domain/api_callbacks.h"
#include "domain/veltor_bridge_model.h"
#include "net_peer.h"

namespace com::quandrel::veltor::test {

using nlohmann::json;
// Slots that take the bridge record by name spell it unqualified.
using domain::VelTorBridgeModel;

inline constexpr int kWaitMs = 20000;

// Stands in for the service page: records the events of its subscribe slot and the scripts
// handed to it as "__execute_service_bridge" messages (read back into name and payload).
class ServicePageFake : public QObject {
  Q_OBJECT

 public:
  struct Event {
    std::string name;
    json payload;
    int64_t view_id = -1;
    bool as_script = false;
  };

  std::vector<Event> events;

  // The events of one name, in order.
  std::vector<json> Of(const std::string& name) const;
  // Waits (bounded) until count events of the name have arrived.
  bool WaitFor(const std::string& name, size_t count, int timeout_ms = kWaitMs) const;
  void Clear() { events.clear(); }

 public slots:
  void CallServiceSubscribeHandler(const QString& name, const QString& json_text, int64_t view_id);
  void OnServiceMessage(const VelTorBridgeModel& model);
};

// The one answer of a call: which callback ran and with what.
class CallRecorder {
 public:
  enum Outcome { kNone, kSuccess, kFail, kComplete };

  // With a page, the number of events it had received when the answer came is kept.
  explicit CallRecorder(const ServicePageFake* page = nullptr) { state_->page = page; }

  // A fresh set of callbacks that record into this recorder.
  util::ApiCallbacks Callbacks();
  // Waits (bounded) for the answer; false when none came.
  bool Wait(int timeout_ms = kWaitMs) const;

  Outcome outcome() const { return state_->outcome; }
  const json& data() const { return state_->data; }
  int calls() const { return state_->calls; }
  size_t events_at_answer() const { return state_->events_at_answer; }

 private:
  struct State {
    Outcome outcome = kNone;
    json data;
    int calls = 0;
    const ServicePageFake* page = nullptr;
    size_t events_at_answer = 0;
    void Record(Outcome answer, json value) {
      ++calls;
      outcome = answer;
      data = std::move(value);
      if (page != nullptr) events_at_answer = page->events.size();
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Process-wide set-up shared by every test of a binary.
class NetworkTestEnv : public ::testing::Environment {
 public:
  static NetworkTestEnv& Get();

  void SetUp() override;
  void TearDown() override;

  NetPeer& peer() { return *peer_; }
  ServicePageFake& page() { return *page_; }
  // The applet's user-data folder (the "velfile://" root) and the domain folder.
  QString UserDataDir() const;
  // Sets the app.json of the running applet.
  void SetAppJson(const json& app_json);

 private:
  std::unique_ptr<NetPeer> peer_;
  std::unique_ptr<ServicePageFake> page_;
};

// Run a test while the event loop turns, until the predicate holds (bounded).
bool WaitUntil(const std::function<bool()>& predicate, int timeout_ms = kWaitMs);

}  // namespace com::quandrel::veltor::test
