#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace com::quandrel::veltor::wrapper {

// The start-parameter files the library wrote and no runtime has read yet. They carry the
// store's secrets, so none stays on disk longer than its start needs it: a file goes as soon
// as its runtime has read it (its "init" names the identify) or has ended without reading it.
class ParameterFiles {
 public:
  struct Written {
    std::string folder;
    std::string identify;
    std::string sealed;
    std::uint64_t token = 0;
  };

  static ParameterFiles& Instance();

  // Creates `folder` with every missing parent (0700) and writes `sealed` as
  // folder/identify (0600, atomically). A token naming this very write, or 0 when the file
  // could not be written (logged).
  std::uint64_t Write(const std::string& folder, const std::string& identify, const std::string& sealed);

  // The runtime of `identify` has read its file: removes it and returns what it held, which a
  // restart hands to the next runtime; nothing when the library holds no file of that name.
  std::optional<Written> Consume(const std::string& identify);

  // Removes the file of `token` unless a later write has replaced it; true when the file was
  // still there, i.e. no runtime announced that it had read it.
  bool Discard(std::uint64_t token);

  // Removes every file no runtime has read: the library is going, and with it every runtime
  // that could still read one. Does nothing in a forked child of the process that wrote them.
  void RemoveAll();

 private:
  std::mutex mutex_;
  pid_t writer_ = 0;
  std::uint64_t next_token_ = 1;
  std::map<std::string, Written> files_;  // by identify
};

}  // namespace com::quandrel::veltor::wrapper
