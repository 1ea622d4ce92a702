#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace com::quandrel::veltor::platform {

// One client's worker pool: every host callback of that client runs here, in queue order
// when the pool has one thread. Worker threads are detached and each holds the pool, so a
// pool outlives its client until its last job has run.
class VelTorWorkers : public std::enable_shared_from_this<VelTorWorkers> {
 public:
  struct Job {
    bool droppable = true;
    std::string event;
    std::function<void()> function;
  };

  // A droppable job is accepted while at most this many wait, so droppable jobs never fill
  // the queue beyond one more. Jobs that must run (lifecycle "closed", close callbacks, the
  // lost-link answers) are always queued: each is owed to the host exactly once, and a client
  // makes only a few of them in its life.
  static constexpr std::size_t kMaxWaiting = 1000;
  static constexpr int kMaxThreads = 64;

  VelTorWorkers() = default;
  ~VelTorWorkers();
  VelTorWorkers(const VelTorWorkers&) = delete;
  VelTorWorkers& operator=(const VelTorWorkers&) = delete;

  // Starts `count` threads (clamped to 1..kMaxThreads) once; returns how many run. A thread
  // the system refuses to create is logged and the pool runs with those already started.
  int Init(int count);

  // Queues a job; false when the pool has stopped, or when the queue is full and the job is
  // droppable (both logged).
  bool Dispatch(std::function<void()> function, const std::string& event, bool droppable);

  // Stops taking jobs: waiting jobs that are not droppable still run, the rest are dropped,
  // and each thread ends once the queue is empty. Does not wait for running jobs.
  void Stop();

  int thread_count() const { return thread_count_; }

 private:
  Job GetNextJob();
  void EventLoop();
  bool Finished();

  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Job> queue_;
  int thread_count_ = 0;
};

}  // namespace com::quandrel::veltor::platform
