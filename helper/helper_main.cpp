// Entry of "VelTor Helper". The engine starts this program for its zygote, renderer, GPU and
// utility processes; all of their code is Qt's engine subprocess, so the helper replaces
// itself with that program and passes every argument through unchanged.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
  (void)argc;
  execv(VELTOR_ENGINE_PROCESS, argv);
  // Only reached when the engine subprocess cannot be started; the engine treats a
  // subprocess that ends at once as failed and reports it on its side.
  std::fprintf(stderr, "VelTor Helper: cannot run %s: %s\n", VELTOR_ENGINE_PROCESS, std::strerror(errno));
  return 1;
}
