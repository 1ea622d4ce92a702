// A runtime killed (SIGKILL) at any moment of an applet's first launch: while it downloads
// the packages, stores them, writes its database or loads the page. The kill moments are
// changes to the data root (the n-th file event, n drawn at random over a whole launch), so
// they fall on writes, not on a clock. After each kill the host hears the applet close, and
// the next launch works: nothing half written under a package's name (each package is the
// same as after an undisturbed launch), no leftover of a download, the database whole, and
// no lock or guard that keeps the start out. VELTOR_KILL_ROUNDS sets the number of kills.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <veltor/veltor_settings.h>

#include "event_waits.h"
#include "host_world.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kOnePage = VELTOR_SAMPLE_ID_ONE_PAGE;

int Rounds() {
  const char* text = std::getenv("VELTOR_KILL_ROUNDS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 6;
}

// What the library keeps in the data root: its own logs and the start-parameter files.
bool LibrarysOwn(const fs::path& entry) {
  const std::string name = entry.filename();
  return name.rfind("logs_", 0) == 0 || name == "config";
}

// Empties the data root of all the runtime keeps there: the next launch is a first launch.
void Wipe(const std::string& data_root) {
  for (const fs::directory_entry& entry : fs::directory_iterator(data_root)) {
    if (!LibrarysOwn(entry.path())) fs::remove_all(entry.path());
  }
}

// Counts the changes below a folder as they happen (folders that appear are watched too;
// the logs are not counted: every log line would be one).
class ChangeCounter {
 public:
  explicit ChangeCounter(std::string root) : root_(std::move(root)), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    Watch(root_);
  }
  ~ChangeCounter() { ::close(fd_); }

  // Whether a package's staged file has been made (a download is being stored).
  bool SawStagedFile() const { return staged_; }

  // Reads the changes that came; waits at most `wait_ms` for one. The count so far.
  long Poll(int wait_ms) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0) return count_;
    char buffer[64 * 1024];
    const ssize_t got = ::read(fd_, buffer, sizeof(buffer));
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      ++count_;
      if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE)) Watch(root_);
      if (event->len > 0 && std::string(event->name).find(".downloading.") != std::string::npos) staged_ = true;
    }
    return count_;
  }

 private:
  void Watch(const fs::path& folder) {
    if (LibrarysOwn(folder) && folder != fs::path(root_)) return;
    ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_directory(error) && !entry.is_symlink(error) && !LibrarysOwn(entry.path())) Watch(entry.path());
    }
  }

  std::string root_;
  int fd_;
  long count_ = 0;
  bool staged_ = false;
};

// What a runtime killed in the middle of storing a package leaves: part of the package in a
// staged file beside it (made here, so that every round has one whatever its kill hit).
void LeaveUnfinishedDownload(const std::string& data_root, const std::string& package) {
  const fs::path path = fs::path(data_root) / (package + ".downloading.K1lled");
  fs::create_directories(path.parent_path());
  WriteFile(path, "the first bytes of a package");
}

// Every package file below the data root (by its path there) and its digest.
std::map<std::string, std::string> Packages(const std::string& data_root) {
  std::map<std::string, std::string> packages;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data_root)) {
    const std::string name = entry.path().filename();
    const bool package = name.size() > 6 && (name.find(".vkpkg") != std::string::npos);
    if (!entry.is_regular_file() || !package || name.find(".downloading") != std::string::npos) continue;
    QFile file(QString::fromStdString(entry.path()));
    file.open(QIODevice::ReadOnly);
    packages[fs::relative(entry.path(), data_root)] =
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
  }
  return packages;
}

std::vector<std::string> DownloadLeftovers(const std::string& data_root) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data_root)) {
    if (entry.path().filename().string().find(".downloading.") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// The runtime just spawned for the applet, once it runs the program (a spawn returns before
// the exec; nothing signals the exec, so /proc is looked at until it shows, within a bound).
std::optional<Runtime> SpawnedRuntime(const HostWorld& world) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    std::optional<Runtime> runtime = world.RuntimeFor(kOnePage);
    if (runtime || std::chrono::steady_clock::now() >= end) return runtime;
    std::this_thread::sleep_for(2ms);
  }
}

// Starts the applet and waits for its page; the runtime's pid (0 on failure).
pid_t Launch(HostWorld& world, std::size_t dom_ready_count) {
  if (world.Start(kOnePage).empty()) return 0;
  if (!world.WaitLifecycle(kLifecycleDomReady, kOnePage, dom_ready_count, 180s)) return 0;
  const std::optional<Runtime> runtime = world.RuntimeFor(kOnePage);
  return runtime ? runtime->pid : 0;
}

bool CloseAndAwait(HostWorld& world, pid_t pid, std::size_t close_count) {
  world.sdk().veltor_close_applet_async(kOnePage.c_str(), RecordClose, &world.events());
  const bool closed = world.events().WaitForCount(Kind("closed"), close_count, 60s);
  return closed && WaitUntilReaped(pid, 60s);
}

TEST(KillAtAnyPoint, EachNextLaunchWorksAfterAKillAtAnyMomentOfAFirstLaunch) {
  HostWorld world;
  world.ServeSampleApis();
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  const std::string root = world.env().data_root();
  std::size_t dom_ready = 0;
  std::size_t closes = 0;
  std::size_t closed_events = 0;

  // An undisturbed first launch: how many changes a launch makes, and its packages.
  Wipe(root);
  long changes = 0;
  {
    // Counted as they come, so that each new folder is watched from its start.
    ChangeCounter counter(root);
    ASSERT_FALSE(world.Start(kOnePage).empty());
    ++dom_ready;
    const auto give_up = std::chrono::steady_clock::now() + 180s;
    while (world.LifecycleCount(kLifecycleDomReady, kOnePage) < dom_ready && std::chrono::steady_clock::now() < give_up) {
      counter.Poll(50);
    }
    ASSERT_EQ(world.LifecycleCount(kLifecycleDomReady, kOnePage), dom_ready) << world.Logs();
    for (long before = -1; before != changes;) {  // until a quiet moment after the page is up
      before = changes;
      changes = counter.Poll(100);
    }
    const std::optional<Runtime> runtime = world.RuntimeFor(kOnePage);
    ASSERT_TRUE(runtime.has_value());
    ASSERT_TRUE(CloseAndAwait(world, runtime->pid, ++closes));
  }
  const std::map<std::string, std::string> reference = Packages(root);
  ASSERT_FALSE(reference.empty());
  ASSERT_GT(changes, 10);

  std::size_t left_over = 0;  // downloads the kills cut short, for the figures
  std::mt19937 random(20251217);
  for (int round = 0; round < Rounds(); ++round) {
    const long kill_at = 1 + static_cast<long>(random() % static_cast<unsigned long>(changes));
    SCOPED_TRACE("round " + std::to_string(round) + ", kill drawn at change " + std::to_string(kill_at) + " of " +
                 std::to_string(changes));
    Wipe(root);
    ChangeCounter counter(root);
    ASSERT_FALSE(world.Start(kOnePage).empty());
    const std::optional<Runtime> runtime = SpawnedRuntime(world);
    ASSERT_TRUE(runtime.has_value());
    // Every third kill comes as a package is being stored; the others at any change.
    const bool at_store = round % 3 == 2;
    // A launch may make fewer changes than the measured one: once its page is up and it has
    // gone quiet, the kill comes all the same.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    auto last_change = std::chrono::steady_clock::now();
    for (long seen = 0; !(at_store ? counter.SawStagedFile() : seen >= kill_at);) {
      const long now_seen = counter.Poll(50);
      if (now_seen != seen) last_change = std::chrono::steady_clock::now();
      seen = now_seen;
      const bool quiet = world.LifecycleCount(kLifecycleDomReady, kOnePage) > dom_ready &&
                         std::chrono::steady_clock::now() - last_change > 1s;
      if (quiet || Gone(runtime->pid) || std::chrono::steady_clock::now() >= give_up) break;
    }
    const long seen = counter.Poll(0);
    const bool page_was_ready = world.LifecycleCount(kLifecycleDomReady, kOnePage) > dom_ready;
    ::kill(runtime->pid, SIGKILL);
    std::printf("round %d: killed at change %ld of %ld (%s%s)\n", round, seen, changes,
                page_was_ready ? "page ready" : "page not ready", at_store ? ", storing a package" : "");
    // The host hears the applet close, whether or not the runtime had announced itself.
    ASSERT_TRUE(world.WaitLifecycle(kLifecycleClosed, kOnePage, ++closed_events, 60s)) << world.Logs();
    // The link closes while the killed process is still ending; its files are let go with it.
    ASSERT_TRUE(WaitUntilReaped(runtime->pid, 60s));
    left_over += DownloadLeftovers(root).size();
    LeaveUnfinishedDownload(root, reference.begin()->first);
    const std::vector<std::string> unfinished = DownloadLeftovers(root);
    // A page ready before the kill counts as one more.
    dom_ready = world.LifecycleCount(kLifecycleDomReady, kOnePage);

    const pid_t next = Launch(world, ++dom_ready);
    ASSERT_GT(next, 0) << world.Logs();
    // None of them is left; the next runtime may have begun downloads of its own (its logo).
    for (const std::string& left : unfinished) EXPECT_FALSE(fs::exists(left)) << "left after the next start: " << left;
    EXPECT_EQ(Packages(root), reference);
    ASSERT_TRUE(CloseAndAwait(world, next, ++closes));
    EXPECT_EQ(DatabaseIntegrity(root), "ok");
  }
  std::printf("%d kills; %zu unfinished downloads left by them (and one planted each round), none after the next "
              "start; packages:", Rounds(), left_over);
  for (const auto& [path, digest] : reference) std::printf(" %s", path.c_str());
  std::printf("\n");
  EXPECT_TRUE(world.guard().QuitAll());
}

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
