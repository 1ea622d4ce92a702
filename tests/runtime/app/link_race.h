// A name that flips between an entry inside a folder and a symbolic link that leads out of
// it, as fast as a thread of its own can swap them, while a test reads through a caller.
// Each swap is one atomic exchange of two names, so a reader sees either the inside entry
// or the link, never nothing.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace link_race {

class LinkRace {
 public:
  // `path` must exist already (a file or a folder); it is swapped with a link to
  // `outside`, made beside it.
  LinkRace(const QString& path, const QString& outside)
      : path_(QFile::encodeName(path)), spare_(QFile::encodeName(path + ".spare")) {
    ok_ = ::symlink(QFile::encodeName(outside).constData(), spare_.constData()) == 0;
    if (!ok_) return;
    swapper_ = std::thread([this] {
      while (!stop_.load()) {
        if (::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, spare_.constData(), RENAME_EXCHANGE) == 0) ++swaps_;
        // Lets a reader on the same core see each state (no pause where cores are free).
        std::this_thread::yield();
      }
    });
  }
  ~LinkRace() { Stop(); }
  LinkRace(const LinkRace&) = delete;
  LinkRace& operator=(const LinkRace&) = delete;

  // Whether the race could be set up.
  bool ok() const { return ok_; }
  // Stops swapping and leaves the inside entry at the path.
  void Stop() {
    stop_.store(true);
    if (swapper_.joinable()) swapper_.join();
    struct stat info {};
    if (::lstat(path_.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
      ::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, spare_.constData(), RENAME_EXCHANGE);
    }
    ::unlink(spare_.constData());
  }
  long swaps() const { return swaps_.load(); }

  // What the reads gave while the race runs: at least `rounds` reads, and more until the
  // link has been swapped in and out often enough meanwhile (a busy machine may leave the
  // swapping thread waiting), within a bound of time. `read` answers the bytes it got
  // (empty when it failed); bytes equal to `inside` or `outside` are counted as such.
  struct Tally {
    int inside = 0;
    int outside = 0;
    int other = 0;
  };
  Tally Run(int rounds, const QByteArray& inside, const QByteArray& outside,
            const std::function<QByteArray()>& read) const {
    constexpr long kMinSwaps = 200;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const long first = swaps_.load();
    Tally tally;
    for (int i = 0; (i < rounds || swaps_.load() - first < kMinSwaps) && std::chrono::steady_clock::now() < deadline;
         ++i) {
      const QByteArray got = read();
      if (got == outside) {
        ++tally.outside;
      } else if (got == inside) {
        ++tally.inside;
      } else {
        ++tally.other;
      }
    }
    return tally;
  }

 private:
  QByteArray path_;
  QByteArray spare_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread swapper_;
};

}  // namespace link_race
