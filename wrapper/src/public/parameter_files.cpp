/*
 * Keeps each sealed start text on disk under its identify, beside a record of the process that
 * wrote it, and mirrors it in files_ until it is consumed, discarded or removed with the rest.
 * Write returns the token that Discard takes, while Consume goes by the identify. SweepOnce works
 * from the folder's own names, since files of an earlier host are not in files_. One mutex is held
 * over both the map and the disk work, so the two change in step.
 */
#include "parameter_files.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "create_directories.h"
#include "no_destructor.h"
#include "process_identity.h"
#include "start_params.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::wrapper {
namespace {

constexpr std::size_t kRecordLimit = 64;
constexpr char kOwnerSuffix[] = ".owner";

// Reads at most 64 bytes. A missing record gives an empty text, which Parse turns down, so the
// sweep leaves that file alone.
std::string ReadRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(kRecordLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The names are gathered before anything is removed, so the sweep does not unlink entries while
// the listing is being read. A folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

}  // namespace

ParameterFiles& ParameterFiles::Instance() {
  static utils::NoDestructor<ParameterFiles> files;
  return *files;
}

std::string ParameterFiles::OwnerRecord(const std::string& folder, const std::string& identify) {
  return folder + "/" + identify + kOwnerSuffix;
}

void ParameterFiles::Remove(const std::string& folder, const std::string& identify) {
  ::unlink((folder + "/" + identify).c_str());
  ::unlink(OwnerRecord(folder, identify).c_str());
}

std::uint64_t ParameterFiles::Write(const std::string& folder, const std::string& identify,
                                    const std::string& sealed) {
  std::lock_guard<std::mutex> lock(mutex_);
  static const std::optional<ProcessIdentity> self = ProcessIdentity::Self();
  // The record first: a file is never on disk without the host that answers for it.
  const bool written = self && logger::CreateDirectories(folder) &&
                       WritePrivateFileAtomically(OwnerRecord(folder, identify), self->ToText()) &&
                       WritePrivateFileAtomically(folder + "/" + identify, sealed);
  if (!written) {
    logger::Error("parameter file not written: {}", identify);
    ::unlink(OwnerRecord(folder, identify).c_str());
    // Tokens start at 1, so 0 cannot name a write.
    return 0;
  }
  const std::uint64_t token = next_token_++;
  writer_ = ::getpid();
  // A second write of the same identify replaces the entry: if the first had token 1 and the
  // second has 2, Discard(1) finds nothing and leaves the newer file in place.
  files_[identify] = Written{folder, identify, sealed, token};
  return token;
}

std::optional<ParameterFiles::Written> ParameterFiles::Consume(const std::string& identify) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = files_.find(identify);
  if (found == files_.end()) return std::nullopt;
  Written written = std::move(found->second);
  files_.erase(found);
  Remove(written.folder, written.identify);
  return written;
}

bool ParameterFiles::Discard(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = files_.begin(); entry != files_.end(); ++entry) {
    if (entry->second.token != token) continue;
    // Before the erase, because entry->first lives in the map node.
    Remove(entry->second.folder, entry->first);
    files_.erase(entry);
    return true;
  }
  return false;
}

void ParameterFiles::RemoveAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writer_ != ::getpid()) return;
  for (const auto& [identify, written] : files_) Remove(written.folder, identify);
  files_.clear();
}

int ParameterFiles::SweepOnce(const std::string& folder) {
  // Under the lock: a write of this process never meets the sweep half-way.
  std::lock_guard<std::mutex> lock(mutex_);
  // The folder is marked before it is listed, so one that could not be opened is not tried again
  // by this process.
  if (!swept_.insert(folder).second) return 0;
  int removed = 0;
  const std::size_t suffix = std::char_traits<char>::length(kOwnerSuffix);
  for (const std::string& name : Names(folder)) {
    // The suffix is 6 characters: "abc.owner" yields "abc", while a bare ".owner" is skipped
    // because no identify would be left.
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kOwnerSuffix) != 0) continue;
    const std::string identify = name.substr(0, name.size() - suffix);
    if (!IsPlainIdentify(identify)) continue;
    const std::optional<ProcessIdentity> owner = ProcessIdentity::Parse(ReadRecord(OwnerRecord(folder, identify)));
    if (!owner) {
      logger::Warn("parameter file owner record unreadable, left alone: {}", identify);
      continue;
    }
    if (owner->Alive()) continue;
    Remove(folder, identify);
    ++removed;
  }
  if (removed > 0) logger::Info("removed {} parameter files of hosts that have ended", removed);
  return removed;
}

}  // namespace com::quandrel::veltor::wrapper
