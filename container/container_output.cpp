#include "container_output.h"

#include <unistd.h>

#include <cstdio>

namespace com::quandrel::veltor::container {

void WriteLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void EndNow(int status) {
  std::fflush(stdout);
  ::_exit(status);
}

std::string GetParentDirectory() {
  char buffer[1024];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  // readlink writes no terminating NUL, and a target that fills the buffer may be cut short.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return std::string();
  const std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace com::quandrel::veltor::container
