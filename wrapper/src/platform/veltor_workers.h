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
//
// A running pool never refuses a job: answers and lifecycle events are owed to the host
// exactly once. Its backlog is bounded from the other end instead: the reader of the
// client's link waits (WaitForRoom) while the queue is full, so a runtime that sends faster
// than the host's callbacks take it waits on its socket.
class VelTorWorkers : public std::enable_shared_from_this<VelTorWorkers> {
 public:
  struct Job {
    bool droppable = true;
    std::string event;
    std::function<void()> function;
    std::size_t weight = 0;  // bytes the job holds (a runtime message's frame)
  };

  // The queue counts as full from this many waiting jobs, or from this many bytes of them.
  static constexpr std::size_t kMaxWaiting = 1000;
  static constexpr std::size_t kMaxWaitingBytes = 32u * 1024u * 1024u;
  static constexpr int kMaxThreads = 64;

  VelTorWorkers() = default;
  ~VelTorWorkers();
  VelTorWorkers(const VelTorWorkers&) = delete;
  VelTorWorkers& operator=(const VelTorWorkers&) = delete;

  // Starts `count` threads (clamped to 1..kMaxThreads) once; returns how many run. A thread
  // the system refuses to create is logged and the pool runs with those already started.
  int Init(int count);

  // Queues a job; false only when the pool has stopped (logged). `droppable`: the job may be
  // discarded unrun once the pool has stopped.
  bool Dispatch(std::function<void()> function, const std::string& event, bool droppable, std::size_t weight = 0);

  // Waits until the queue is below both bounds or the pool has stopped.
  void WaitForRoom();

  // Whether the queue is at one of its bounds now.
  bool Full();

  // Stops taking jobs: waiting jobs that are not droppable still run, the rest are dropped,
  // and each thread ends once the queue is empty. Does not wait for running jobs.
  void Stop();

  int thread_count() const { return thread_count_; }

  // Runs a job owed to the host on `pool`, or, when there is none or it has stopped, on a
  // thread of a pool of its own that ends once the job has run. False when no thread could
  // be had for it at all (logged).
  static bool DispatchOwed(const std::shared_ptr<VelTorWorkers>& pool, std::function<void()> function,
                           const std::string& event);

 private:
  Job GetNextJob();
  void EventLoop();
  bool Finished();
  bool FullLocked() const;

  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::list<Job> queue_;
  std::size_t waiting_bytes_ = 0;
  int thread_count_ = 0;
};

}  // namespace com::quandrel::veltor::platform
