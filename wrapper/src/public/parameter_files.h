#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace com::quandrel::veltor::wrapper {

// The start-parameter files the library wrote and no runtime has read yet. They carry the
// store's secrets, so none stays on disk longer than its start needs it: a file goes as soon
// as its runtime has read it (its "init" names the identify) or has ended without reading it.
// Beside each file, its owner record "<folder>/<identify>.owner" names the host process that
// wrote it (id and start time), so that the files of a host that was killed before its
// runtimes read them can be swept by the next host that sets a store up (SweepOnce). The
// runtime reads only "<folder>/<identify>" (an identify holds no "."); the owner records are
// the library's own.
class ParameterFiles {
 public:
  struct Written {
    std::string folder;
    std::string identify;
    std::string sealed;
    std::uint64_t token = 0;
  };

  static ParameterFiles& Instance();

  // Creates `folder` with every missing parent (0700) and writes the owner record and then
  // `sealed` as folder/identify (0600, atomically). A token naming this very write, or 0 when
  // the file could not be written (logged).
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

  // Removes, once per folder and process, the files in `folder` whose owner record names a
  // host process that no longer runs (a process id reused since does not count as it), and
  // their records. Files without a record are not the library's to judge and stay. The
  // number of files removed.
  int SweepOnce(const std::string& folder);

  // The owner record of the file `identify` in `folder`.
  static std::string OwnerRecord(const std::string& folder, const std::string& identify);

 private:
  static void Remove(const std::string& folder, const std::string& identify);

  std::mutex mutex_;
  pid_t writer_ = 0;
  std::uint64_t next_token_ = 1;
  std::map<std::string, Written> files_;  // by identify
  std::set<std::string> swept_;           // folders
};

}  // namespace com::quandrel::veltor::wrapper
