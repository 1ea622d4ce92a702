// The load tests' main: their world (and the SDK library in it) is made before any test
// runs, since the library keeps its state for the process's life.
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "load_world.h"

namespace veltor_test {
namespace {
std::unique_ptr<LoadWorld> g_world;
}  // namespace

LoadWorld& World() { return *g_world; }

}  // namespace veltor_test

int main(int argc, char** argv) {
  // One allocation arena for all threads: each arena the allocator adds for a new thread
  // stays, and its bookkeeping would read as memory the host kept.
  ::mallopt(M_ARENA_MAX, 1);
  if (argc == 3 && std::string(argv[1]) == "--host-child") return veltor_test::RunHostChild(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  veltor_test::g_world = std::make_unique<veltor_test::LoadWorld>();
  const int result = RUN_ALL_TESTS();
  // The library's threads may still call back into the host: the world stays for the exit,
  // only its folders go.
  veltor_test::g_world->RemoveFolders();
  (void)veltor_test::g_world.release();
  return result;
}
