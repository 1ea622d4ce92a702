/*
 * Runs queued jobs on detached threads that share one list under `mutex_`. Dispatch appends a job
 * and wakes a worker through `wake_`; GetNextJob takes the oldest and, when that ends a full
 * state, wakes the waiting readers through `room_`. Stop only sets a flag and wakes both sides:
 * the workers then drain the queue and leave by themselves. Since each thread holds a shared
 * pointer to the pool, the pool must be owned by a shared_ptr before Init.
 */
#include "veltor_workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "wrapper_log.h"

namespace com::quandrel::veltor::platform {

VelTorWorkers::~VelTorWorkers() {
  // Declared before the lock and so destroyed after it: jobs left over are released with the mutex
  // free.
  std::list<Job> unrun;
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  unrun.swap(queue_);
}

int VelTorWorkers::Init(int count) {
  // A repeated call starts nothing more, but if no thread could be created the first time, the
  // next call tries again.
  if (thread_count_ > 0) return thread_count_;
  const int wanted = std::clamp(count, 1, kMaxThreads);
  if (wanted != count) logger::Warn("VelTorWorker worker count {} clamped to {}", count, wanted);
  logger::Info("VelTorWorker create worker {}", wanted);
  for (int i = 0; i < wanted; ++i) {
    try {
      std::thread([self = shared_from_this()] { self->EventLoop(); }).detach();
      ++thread_count_;
    } catch (const std::system_error& error) {
      logger::Error("VelTorWorker thread not created: {}", error.what());
      break;
    }
  }
  return thread_count_;
}

bool VelTorWorkers::Dispatch(std::function<void()> function, const std::string& event, bool droppable,
                             std::size_t weight) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      logger::Warn("VelTorWorker dispatch after stop, event: {}", event);
      return false;
    }
    // Fullness is not checked here, so a job goes in even beyond the bounds; only callers of
    // WaitForRoom are held back.
    queue_.push_back(Job{droppable, event, std::move(function), weight});
    waiting_bytes_ += weight;
  }
  wake_.notify_one();
  return true;
}

bool VelTorWorkers::FullLocked() const {
  return queue_.size() >= kMaxWaiting || waiting_bytes_ >= kMaxWaitingBytes;
}

bool VelTorWorkers::Full() {
  std::lock_guard<std::mutex> lock(mutex_);
  return FullLocked();
}

void VelTorWorkers::WaitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!FullLocked()) return;
  logger::Warn("VelTorWorker queue full ({} jobs, {} bytes): reading paused", queue_.size(), waiting_bytes_);
  room_.wait(lock, [this] { return stopped_ || !FullLocked(); });
  logger::Info("VelTorWorker queue has room: reading resumed");
}

bool VelTorWorkers::DispatchOwed(const std::shared_ptr<VelTorWorkers>& pool, std::function<void()> function,
                                 const std::string& event) {
  // `function` is copied, not moved, because a stopped pool refuses the job and it is still needed
  // below.
  if (pool && pool->Dispatch(function, event, false)) return true;
  auto own = std::make_shared<VelTorWorkers>();
  if (own->Init(1) == 0) {
    logger::Error("VelTorWorker no thread for owed event: {}", event);
    return false;
  }
  own->Dispatch(std::move(function), event, false);
  // Stopping at once is fine: the job was queued as not droppable, so the worker runs it first and
  // then ends, releasing the pool.
  own->Stop();
  return true;
}

void VelTorWorkers::Stop() {
  logger::Info("VelTorWorker stop");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so a worker that has just found the queue empty cannot miss the change
    // before it starts to wait.
    stopped_ = true;
  }
  wake_.notify_all();
  room_.notify_all();
}

VelTorWorkers::Job VelTorWorkers::GetNextJob() {
  std::list<Job> discarded;  // destroyed after the lock is released: a job may own a client
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || stopped_; });
    if (queue_.empty()) return Job{};
    const bool was_full = FullLocked();
    // Subtracted before the droppable check, so discarded jobs leave the byte count too.
    waiting_bytes_ -= queue_.front().weight;
    if (stopped_ && queue_.front().droppable) {
      discarded.splice(discarded.end(), queue_, queue_.begin());
      // No `room_` wake-up is needed on this path, because Stop has already released the waiting
      // readers.
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Only the step from full to not full wakes readers: going from 1000 jobs to 999 does,
    // provided the bytes are below their bound too, while 999 to 998 does not.
    if (was_full && !FullLocked()) room_.notify_all();
    return job;
  }
}

bool VelTorWorkers::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_ && queue_.empty();
}

void VelTorWorkers::EventLoop() {
  for (;;) {
    Job job = GetNextJob();
    if (job.function) {
      // Runs without the pool's lock, so a job may dispatch further jobs. It must not let an
      // exception escape, which would end the process.
      job.function();
      continue;  // a stopped pool with nothing left comes back as an empty job at once
    }
    if (Finished()) return;
    // Reached when a job was queued with an empty function, or when new work arrived between the
    // two calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace com::quandrel::veltor::platform
