#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veltor_test {

struct ContainerRun {
  int status = -1;     // exit status; -1 when it did not end by itself in time
  std::string output;  // everything written to standard output
};

// Runs the sample container in `folder` with the arguments, an environment of PATH, HOME
// and XDG_DATA_HOME (both `folder`), the sanitizer options, `environment` ("NAME=value"), and `input` on its
// standard input, which is then closed. `before_input`, when given, runs first, while the
// container runs with its input still open. Waits at most `limit_ms` for it to end.
ContainerRun RunContainer(const std::string& folder, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const std::string& input,
                          int limit_ms = 30000, const std::function<void()>& before_input = nullptr);

}  // namespace veltor_test
