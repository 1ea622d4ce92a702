// The parameter files of hosts that have ended: each file goes with its owner record when
// the record's host no longer runs (a process id given to another process since counts as
// ended); the files of running hosts, files without a record and records that cannot be read
// stay.
#include "parameter_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "process_identity.h"
#include "temp_dir.h"

namespace {

using com::quandrel::veltor::wrapper::ParameterFiles;
using com::quandrel::veltor::wrapper::ProcessIdentity;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A process that has ended and been reaped, as it was known while it ran.
ProcessIdentity EndedProcess() {
  int gate[2];
  EXPECT_EQ(::pipe(gate), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    char byte = 0;
    ::close(gate[1]);
    (void)::read(gate[0], &byte, 1);
    ::_exit(0);
  }
  ::close(gate[0]);
  const std::optional<ProcessIdentity> identity = ProcessIdentity::Of(pid);
  ::close(gate[1]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(identity.has_value());
  return identity.value_or(ProcessIdentity{pid, 0});
}

TEST(ParameterFileSweep, FilesOfEndedHostsGoWithTheirRecordsAndTheRestStays) {
  veltor_test::TempDir dir;
  const std::string folder = dir / "config";
  ParameterFiles files;
  ASSERT_NE(files.Write(folder, "written_here", "sealed"), 0u);  // by this running host
  const std::optional<ProcessIdentity> self = ProcessIdentity::Self();
  ASSERT_TRUE(self.has_value());
  ASSERT_FALSE(EndedProcess().Alive());

  struct Row {
    const char* identify;
    std::optional<std::string> record;  // none: the file has no record
    bool removed;
  };
  const std::vector<Row> rows = {
      {"of_an_ended_host", EndedProcess().ToText(), true},
      {"of_a_reused_process_id", ProcessIdentity{self->pid, self->start_time + 1}.ToText(), true},
      {"of_this_host", self->ToText(), false},
      {"with_an_unreadable_record", std::string("not a record"), false},
      {"without_a_record", std::nullopt, false},
  };
  for (const Row& row : rows) {
    veltor_test::WriteFile(folder + "/" + row.identify, "sealed");
    if (row.record) veltor_test::WriteFile(ParameterFiles::OwnerRecord(folder, row.identify), *row.record);
  }
  EXPECT_EQ(files.SweepOnce(folder), 2);
  for (const Row& row : rows) {
    EXPECT_EQ(Exists(folder + "/" + row.identify), !row.removed) << row.identify;
    EXPECT_EQ(Exists(ParameterFiles::OwnerRecord(folder, row.identify)), row.record && !row.removed) << row.identify;
  }
  EXPECT_TRUE(Exists(folder + "/written_here"));
  // Once per folder: a sweep asked again looks no more.
  veltor_test::WriteFile(ParameterFiles::OwnerRecord(folder, "of_an_ended_host"), EndedProcess().ToText());
  EXPECT_EQ(files.SweepOnce(folder), 0);

  // The file a runtime read leaves no record behind.
  ASSERT_TRUE(files.Consume("written_here").has_value());
  EXPECT_FALSE(Exists(folder + "/written_here"));
  EXPECT_FALSE(Exists(ParameterFiles::OwnerRecord(folder, "written_here")));
}

}  // namespace
