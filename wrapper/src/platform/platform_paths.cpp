/*
 * Answers where the library's data lives and which folder the process works in.
 */
#include "platform_paths.h"

#include <unistd.h>

#include "data_root.h"

namespace com::quandrel::veltor::platform {

std::string GetVeltorDataDir() { return utils::DataRoot(); }

std::string GetCurrentDir() {
  char buffer[1024] = {};
  // A path that does not fit the buffer with its terminator also gives the empty text.
  return ::getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace com::quandrel::veltor::platform
