/*
 * Checks a lock file that lets one process at a time run a given pair of app id and domain. The
 * fixture points the data root at a temporary folder; a test then sets the path on a guard, calls
 * TryRun, and tries the same or another pair from a forked child. The lock counts, not the file: a
 * file left by an ended process does not block the next one.
 */
#include "app/guard_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "app/veltor_service.h"
#include "log_capture.h"

namespace {

using com::quandrel::veltor::service::VelTorService;
using com::quandrel::veltor::util::GuardFile;

QString Md5(const char* text) { return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex(); }

// Runs `body` in a child process and gives its exit status (the lock test needs another process:
// the lock belongs to the process).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit skips exit handlers and static destructors, so the child neither finishes the parent's
  // test run nor flushes its buffers a second time.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which neither expected value, 0 or 1, can match.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives 1 when the child got the lock and 0 when it was refused. The child's guard is destroyed
// when the lambda returns, before _exit, so it does clean up.
int ChildTryRun(const char* app_id, const char* domain) {
  return InChild([&] {
    GuardFile guard;
    guard.SetPath(app_id, domain);
    return guard.TryRun() ? 1 : 0;
  });
}

class GuardFileTest : public ::testing::Test {
 protected:
  void SetUp() override { VelTorService::GetInstance().GetConfig().data_root_ = tmp_.path(); }
  QString PathOf(const char* app_id, const char* domain) const {
    // One folder per domain and one file per app id, each named by its MD5 in hex.
    return tmp_.path() + "/" + Md5(domain) + "/" + Md5(app_id);
  }
  QTemporaryDir tmp_;
};

TEST_F(GuardFileTest, ASecondProcessForTheSamePairIsRefused) {
  GuardFile guard;
  guard.SetPath("app", "https://d.test");
  LogCapture capture;
  ASSERT_TRUE(guard.TryRun());
  EXPECT_TRUE(capture.Contains("debug|Create guard file success"));
  EXPECT_EQ(guard.state(), GuardFile::kLocked);
  EXPECT_TRUE(QFileInfo(PathOf("app", "https://d.test")).isFile());

  EXPECT_EQ(ChildTryRun("app", "https://d.test"), 0);
  // Changing either half of the pair is enough to get a separate lock.
  EXPECT_EQ(ChildTryRun("app", "https://other.test"), 1);
  EXPECT_EQ(ChildTryRun("app2", "https://d.test"), 1);

  guard.Remove();
  EXPECT_FALSE(QFileInfo::exists(PathOf("app", "https://d.test")));
  // The parent is still alive here, so it was Remove that freed the lock, not the end of a
  // process.
  EXPECT_EQ(ChildTryRun("app", "https://d.test"), 1);
}

TEST_F(GuardFileTest, ALockOfAnEndedProcessIsFreeAgainAlthoughTheFileStays) {
  // The child locks and ends without any clean-up, as a crash would.
  EXPECT_EQ(InChild([] {
              auto* guard = new GuardFile;  // never destroyed: no removal
              guard->SetPath("app", "d");
              return guard->TryRun() ? 1 : 0;
            }),
            1);
  EXPECT_TRUE(QFileInfo::exists(PathOf("app", "d")));
  GuardFile guard;
  guard.SetPath("app", "d");
  EXPECT_TRUE(guard.TryRun());
}

TEST_F(GuardFileTest, OpenFailureAndRemovalStates) {
  // With a plain file under the folder's name, the guard file cannot be created below it.
  QFile blocker(tmp_.path() + "/" + Md5("d"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  LogCapture capture;
  {
    GuardFile guard;
    guard.SetPath("app", "d");
    EXPECT_FALSE(guard.TryRun());
    EXPECT_EQ(guard.state(), GuardFile::kNotLocked);
    // On a guard that never locked, Remove logs nothing, and neither does the destructor at the
    // end of this block.
    guard.Remove();
  }
  EXPECT_TRUE(capture.Contains("debug|Create guard file fail, open fail"));
  EXPECT_FALSE(capture.Contains("debug|Remove guard file"));

  GuardFile locked;
  locked.SetPath("app", "ok");
  ASSERT_TRUE(locked.TryRun());
  locked.Remove();
  // A second Remove is allowed: it logs again and leaves the state at kRemoved, hence the count of
  // two below.
  locked.Remove();
  EXPECT_EQ(locked.state(), GuardFile::kRemoved);
  int removals = 0;
  for (const auto& line : capture.lines()) removals += line == "debug|Remove guard file";
  EXPECT_EQ(removals, 2);
}

TEST_F(GuardFileTest, DestructionReleasesAndDeletes) {
  {
    GuardFile guard;
    guard.SetPath("app", "d");
    ASSERT_TRUE(guard.TryRun());
  }
  EXPECT_FALSE(QFileInfo::exists(PathOf("app", "d")));
  EXPECT_EQ(ChildTryRun("app", "d"), 1);
}

}  // namespace
