#pragma once

// Round trips over a local socket, measured: the figures of a run, a caller that waits for
// its answer as a host waits for a result callback, and the bare baseline every link
// benchmark prints its ratios against (an echo of the same frame bytes over a Unix socket).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltor_bench {

using Clock = std::chrono::steady_clock;

struct Figures {
  double messages_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
};

inline Figures Summarise(std::vector<double> round_trips_us, double seconds) {
  std::sort(round_trips_us.begin(), round_trips_us.end());
  Figures figures;
  figures.messages_per_second = round_trips_us.size() / seconds;
  figures.p50_us = round_trips_us[round_trips_us.size() / 2];
  figures.p99_us = round_trips_us[std::min(round_trips_us.size() - 1, round_trips_us.size() * 99 / 100)];
  return figures;
}

// Runs `clients` threads, each doing `iterations` round trips through `round_trip(client)`.
template <typename RoundTrip>
Figures Measure(int clients, int iterations, RoundTrip round_trip) {
  std::vector<std::vector<double>> samples(clients);
  std::vector<std::thread> threads;
  const auto begin = Clock::now();
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      samples[client].reserve(iterations);
      for (int i = 0; i < iterations; ++i) {
        const auto start = Clock::now();
        round_trip(client);
        samples[client].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::vector<double> all;
  for (const auto& client_samples : samples) all.insert(all.end(), client_samples.begin(), client_samples.end());
  return Summarise(std::move(all), seconds);
}

// A caller waiting for its answer, as a host waits for a result callback.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;

  void Reset() { answered = false; }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return answered; });
  }
  void Wake() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      answered = true;
    }
    // Outside the lock, so the woken caller does not sleep again on the mutex.
    done.notify_one();
  }
};

inline bool ReadExact(int fd, char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    ssize_t got = ::read(fd, data + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

inline bool WriteAll(int fd, const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    ssize_t put = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// --- The bare baseline: an echo server over a Unix socket, one thread per connection.
class BareEcho {
 public:
  BareEcho(const std::string& path, int clients, std::size_t frame_size) : frame_(frame_size, 'x') {
    server_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::bind(server_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(server_, clients);
    for (int i = 0; i < clients; ++i) {
      int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      clients_.push_back(client);
      const int served = ::accept(server_, nullptr, nullptr);
      echoers_.emplace_back([served, size = frame_size] {
        std::vector<char> buffer(size);
        while (ReadExact(served, buffer.data(), size) && WriteAll(served, buffer.data(), size)) {
        }
        ::close(served);
      });
    }
  }
  ~BareEcho() {
    for (int client : clients_) ::shutdown(client, SHUT_RDWR);
    for (auto& echoer : echoers_) echoer.join();
    for (int client : clients_) ::close(client);
    ::close(server_);
  }

  void RoundTrip(int client) {
    thread_local std::vector<char> reply;
    reply.resize(frame_.size());
    WriteAll(clients_[client], frame_.data(), frame_.size());
    ReadExact(clients_[client], reply.data(), reply.size());
  }

 private:

  int server_ = -1;
  std::string frame_;
  std::vector<int> clients_;
  std::vector<std::thread> echoers_;
};

}  // namespace veltor_bench
