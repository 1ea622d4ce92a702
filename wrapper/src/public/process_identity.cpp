/*
 * Tells processes apart by their id together with the start time found in /proc/<pid>/stat. Of
 * takes the reading, ToText and Parse carry it through a text record, and Alive takes a fresh
 * reading and compares the start times.
 */
#include "process_identity.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace com::quandrel::veltor::wrapper {

std::optional<ProcessIdentity> ProcessIdentity::Of(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields are
  // counted from the last ")". The start time is field 22; the state is field 3.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string state;
  if (!(fields >> state) || state == "Z" || state == "X") return std::nullopt;
  std::string field;
  // The state is already taken, so the first word read here is field 4 and the nineteenth, field
  // 22, is what remains in `field`.
  for (int number = 4; number <= 22; ++number) {
    if (!(fields >> field)) return std::nullopt;
  }
  // Nineteen digits stay below 10^19 and fit in 64 bits, so stoull cannot throw.
  if (field.empty() || field.size() > 19 || field.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return ProcessIdentity{pid, std::stoull(field)};
}

std::optional<ProcessIdentity> ProcessIdentity::Self() { return Of(::getpid()); }

std::string ProcessIdentity::ToText() const { return std::to_string(pid) + " " + std::to_string(start_time); }

std::optional<ProcessIdentity> ProcessIdentity::Parse(const std::string& text) {
  std::istringstream in(text);
  long long pid = 0;
  unsigned long long start_time = 0;
  std::string rest;
  // A third word refuses the text: "120 4500" passes, "120 4500 x" does not. The upper bound keeps
  // the cast to pid_t in range.
  if (!(in >> pid >> start_time) || (in >> rest) || pid <= 0 || pid > 0x7FFFFFFF) return std::nullopt;
  return ProcessIdentity{static_cast<pid_t>(pid), start_time};
}

bool ProcessIdentity::Alive() const {
  const std::optional<ProcessIdentity> now = Of(pid);
  return now && now->start_time == start_time;
}

}  // namespace com::quandrel::veltor::wrapper
