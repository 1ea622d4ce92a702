/*
 * Runs the container program as a child process with one pipe into its standard input and one from
 * its standard output. Arguments and environment are laid out before the fork, so the child only
 * redirects, changes folder and executes. The parent calls before_input, sends the input, closes
 * that pipe and collects output until it ends or time runs out. A late child is killed before the
 * wait, which has no limit of its own.
 */
#include "container_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace veltor_test {
namespace {

// The pointers lead into the strings themselves, so the vector must outlive them unchanged; execve
// needs the null at the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads the child's output until it closes or the deadline passes; false on the deadline.
bool ReadUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string* output) {
  char buffer[4096];
  for (;;) {
    // Taken anew each round, so a child that keeps printing cannot stretch the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got <= 0) return true;
    output->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

ContainerRun RunContainer(const std::string& folder, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& input, int limit_ms,
                          const std::function<void()>& before_input) {
  std::vector<std::string> argv{VELTOR_CONTAINER_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const char* path = std::getenv("PATH");
  std::vector<std::string> envp{std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + folder,
                                "XDG_DATA_HOME=" + folder};
  // The sanitizer phase's options reach the container too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) envp.push_back(std::string(name) + "=" + value);
  }
  envp.insert(envp.end(), environment.begin(), environment.end());
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> envp_pointers = Pointers(envp);

  int in[2];
  int out[2];
  ContainerRun run;
  // Close-on-exec drops the pipe ends the child inherits besides its 0 and 1; a write end of its
  // own input left open there would keep it from seeing the end of input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execve(argv_pointers[0], argv_pointers.data(), envp_pointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (before_input) before_input();
  // A container that has ended already closed its input: the write fails, and must not end
  // this process.
  ::signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    // The child may have ended already; its status tells.
  }
  ::close(in[1]);
  // The clock starts here, so time spent in before_input does not count.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  const bool closed = ReadUntilClosed(out[0], deadline, &run.output);
  ::close(out[0]);
  if (!closed) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal keeps the status -1.
  if (closed && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace veltor_test
