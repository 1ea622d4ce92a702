#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace com::quandrel::veltor::wrapper {

// A process as the system knows it: its id and its start time (clock ticks after boot), so
// that a process id the system has since given to another process does not pass for it.
struct ProcessIdentity {
  pid_t pid = 0;
  unsigned long long start_time = 0;

  // The identity of the running process `pid`; nothing when there is none (or only its
  // remains: a process that ended and waits to be reaped).
  static std::optional<ProcessIdentity> Of(pid_t pid);
  static std::optional<ProcessIdentity> Self();

  // "<pid> <start time>"; Parse reads that form back (nothing for any other text).
  std::string ToText() const;
  static std::optional<ProcessIdentity> Parse(const std::string& text);

  // Whether this very process still runs.
  bool Alive() const;
};

}  // namespace com::quandrel::veltor::wrapper
