#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace veltor_bench {

// Proportional set size of a process and all its descendants, in KiB.
inline long PssOfTree(pid_t root) {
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
  long total = 0;
  for (pid_t pid : tree) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) total += std::stol(line.substr(4));
    }
  }
  return total;
}

}  // namespace veltor_bench
