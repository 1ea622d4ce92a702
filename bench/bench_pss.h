#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace veltor_bench {

// A process and all its descendants.
inline std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> tree{root};
  // A child is listed under the thread that spawned it: read every thread's list.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;) tree.push_back(child);
    }
  }
  return tree;
}

// Proportional set size of one process, in KiB (0 once it is gone).
inline long PssOf(pid_t pid) {
  long total = 0;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Pss:", 0) == 0) total += std::stol(line.substr(4));
  }
  return total;
}

// Proportional set size of a process and all its descendants, in KiB.
inline long PssOfTree(pid_t root) {
  long total = 0;
  for (pid_t pid : ProcessTree(root)) total += PssOf(pid);
  return total;
}

// What a process of the tree is: its engine process type ("--type=" on its command line),
// else its program name.
inline std::string ProcessKind(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string argument;
  std::string program;
  while (std::getline(file, argument, '\0')) {
    if (program.empty()) program = argument.substr(argument.rfind('/') + 1);
    if (argument.rfind("--type=", 0) == 0) return argument.substr(7);
  }
  return program;
}

}  // namespace veltor_bench
