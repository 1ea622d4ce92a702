#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The readers take a path: each input is written to one scratch file of this process
// (in memory when /dev/shm exists), removed when the process ends.
inline const std::string& FuzzInputPath() {
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/veltor_fuzz_" + std::to_string(getpid());
  // Registered after the path is made, so it runs before the path is destroyed.
  static const int removed_at_exit = std::atexit([] { ::unlink(path.c_str()); });
  static_cast<void>(removed_at_exit);
  return path;
}

inline bool WriteFuzzInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(FuzzInputPath().c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  return written;
}
