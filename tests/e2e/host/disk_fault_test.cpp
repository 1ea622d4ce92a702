// A data root that fills up during a package download, and one that turns read-only: the
// start of an applet whose package cannot be stored fails (the runtime ends, the host hears
// the applet close), what was stored before stays whole, and once the space (or the right
// to write) is back the same applet starts. The runtime's package folder is a small tmpfs
// in a mount namespace of the test's own; without the right to mount, the cases skip.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <veltor/veltor_settings.h>

#include "event_waits.h"
#include "host_world.h"
#include "temp_dir.h"

namespace veltor_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kFirst = VELTOR_SAMPLE_ID_ONE_PAGE;
const std::string kSecond = VELTOR_SAMPLE_ID_ONE_PAGE_COPY;

bool g_may_mount = false;  // set by main: this process has a mount namespace of its own

// Every file below the folder (by its path there) and its digest.
std::map<std::string, std::string> Digests(const std::string& folder) {
  std::map<std::string, std::string> digests;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    QFile file(QString::fromStdString(entry.path()));
    file.open(QIODevice::ReadOnly);
    digests[fs::relative(entry.path(), folder)] =
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
  }
  return digests;
}

// The runtime's folder of one platform server: its packages and their records' files.
std::string ServerFolder(HostWorld& world) {
  const QByteArray domain = world.server().Url().toUtf8();
  return world.env().data_root() + "/" + QCryptographicHash::hash(domain, QCryptographicHash::Md5).toHex().toStdString();
}

// Fills the file system of `folder` up to its last byte; the filler's path.
std::string FillUp(const std::string& folder) {
  const std::string filler = folder + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string block(4096, 'f');
  for (std::size_t size = block.size(); size > 0 && fd >= 0;) {
    if (::write(fd, block.data(), size) < 0) size /= 2;  // no room for that much: try less
  }
  if (fd >= 0) ::close(fd);
  return filler;
}

bool CloseAndAwait(HostWorld& world, const std::string& appid, std::size_t close_count) {
  const std::optional<Runtime> runtime = world.RuntimeFor(appid);
  world.sdk().veltor_close_applet_async(appid.c_str(), RecordClose, &world.events());
  const bool closed = world.events().WaitForCount(Kind("closed"), close_count, 60s);
  return closed && (!runtime || WaitUntilReaped(runtime->pid, 60s));
}

enum class Fault { kDiskFull, kReadOnly };

struct FaultCase {
  const char* name;
  Fault fault;
};

class DiskFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DiskFaults, AStartThatCannotStoreItsPackageFailsAndNothingStoredIsDamaged) {
  if (!g_may_mount) GTEST_SKIP() << "no mount namespace with the right to mount here";
  HostWorld world;
  world.ServeSampleApis();
  ASSERT_EQ(world.Init(json{{"preload_process_number", 0}}), VELTOR_OK);
  const std::string root = world.env().data_root();
  const std::string folder = ServerFolder(world);
  fs::create_directories(folder);
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k,mode=0700"), 0) << std::strerror(errno);

  // A first applet is stored and runs.
  ASSERT_FALSE(world.Start(kFirst).empty());
  ASSERT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kFirst, 1, 120s)) << world.Logs();
  ASSERT_TRUE(CloseAndAwait(world, kFirst, 1));
  const std::map<std::string, std::string> stored = Digests(folder);
  ASSERT_FALSE(stored.empty());

  // The second applet's package finds no room, or no right to write.
  std::string filler;
  if (GetParam().fault == Fault::kDiskFull) {
    filler = FillUp(folder);
  } else {
    // A read-only view of the folder over it (the helper runtime keeps its guard file open
    // for writing in the folder itself, so that one cannot turn read-only).
    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }
  ASSERT_FALSE(world.Start(kSecond).empty());
  const std::optional<Runtime> failed = world.RuntimeFor(kSecond);
  // The start fails. With no room, the package cannot be stored: the failure page shows the
  // error (the host hears it), and once the page is closed (here by a quit request) the host
  // hears the applet close. With no right to write, the runtime cannot even take its
  // single-instance guard and ends at once: the host hears the applet close.
  const json first_word = world.events().WaitFor(
      [](const json& e) {
        return Lifecycle(kLifecycleErrorPage, kSecond)(e) || Lifecycle(kLifecycleClosed, kSecond)(e);
      },
      120s);
  ASSERT_TRUE(first_word.is_object()) << world.Logs();
  EXPECT_EQ(first_word["event"], GetParam().fault == Fault::kDiskFull ? kLifecycleErrorPage : kLifecycleClosed);
  if (first_word["event"] == kLifecycleErrorPage && failed) {
    const std::string records = RuntimeRecords(root, failed->pid);
    EXPECT_NE(records.find("ShowFailWidget \"APPLET_MD5_FAIL\" \"12020\""), std::string::npos) << records;
    ::kill(failed->pid, SIGTERM);
  }
  EXPECT_TRUE(world.WaitLifecycle(kLifecycleClosed, kSecond, 1, 60s)) << world.Logs();
  EXPECT_EQ(world.LifecycleCount(kLifecycleClosed, kSecond), 1u);
  EXPECT_EQ(world.LifecycleCount(kLifecycleDomReady, kSecond), 0u);
  if (failed) {
    EXPECT_TRUE(WaitUntilReaped(failed->pid, 60s));
  }

  // What was stored before is as it was, and nothing but the (empty) single-instance guard
  // of the second applet came: no part of its package. The database is whole.
  for (const auto& [path, digest] : Digests(folder)) {
    if (path == "filler") continue;
    const auto before = stored.find(path);
    if (before != stored.end()) {
      EXPECT_EQ(digest, before->second) << path;
    } else {
      EXPECT_EQ(fs::file_size(fs::path(folder) / path), 0u) << path;
    }
  }
  for (const auto& [path, digest] : stored) EXPECT_TRUE(fs::exists(fs::path(folder) / path)) << path;
  EXPECT_EQ(DatabaseIntegrity(root), "ok");

  // Room (and the right to write) back: the same applet starts.
  if (GetParam().fault == Fault::kDiskFull) {
    fs::remove(filler);
  } else {
    ASSERT_EQ(::umount2(folder.c_str(), 0), 0) << std::strerror(errno);  // the writable folder again
  }
  ASSERT_FALSE(world.Start(kSecond).empty());
  EXPECT_TRUE(world.WaitLifecycle(kLifecycleDomReady, kSecond, 1, 120s)) << world.Logs();
  EXPECT_TRUE(CloseAndAwait(world, kSecond, 2));
  EXPECT_EQ(DatabaseIntegrity(root), "ok");
  ::umount2(folder.c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFaults,
                         ::testing::Values(FaultCase{"DiskFull", Fault::kDiskFull},
                                           FaultCase{"ReadOnly", Fault::kReadOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltor_test

int main(int argc, char** argv) {
  // A mount namespace of this process's own (its runtimes inherit it): the mounts never
  // reach the rest of the machine. Made before any thread exists.
  veltor_test::g_may_mount = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
