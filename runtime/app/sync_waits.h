#pragma once

#include <QObject>

namespace com::quandrel::veltor::util {

// The waits that hold the main thread for an answer: a page's synchronous call of a host API
// blocks the engine until the answer comes. Ending the program must not wait for them: a
// quit request, the host's close and a lost link to the host end every such wait at once,
// and no wait begins afterwards. Main thread.
class SyncWaits : public QObject {
  Q_OBJECT

 public:
  static SyncWaits& Instance();

  // From now on: every wait ends, and a new one ends before it begins.
  void EndAll();
  bool Ended() const { return ended_; }

 signals:
  // Emitted once, by the first EndAll.
  void Ending();

 private:
  SyncWaits() = default;
  bool ended_ = false;
};

}  // namespace com::quandrel::veltor::util
