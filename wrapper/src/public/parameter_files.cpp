#include "parameter_files.h"

#include <unistd.h>

#include "create_directories.h"
#include "no_destructor.h"
#include "start_params.h"
#include "wrapper_log.h"

namespace com::quandrel::veltor::wrapper {

ParameterFiles& ParameterFiles::Instance() {
  static utils::NoDestructor<ParameterFiles> files;
  return *files;
}

std::uint64_t ParameterFiles::Write(const std::string& folder, const std::string& identify,
                                    const std::string& sealed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!logger::CreateDirectories(folder) || !WritePrivateFileAtomically(folder + "/" + identify, sealed)) {
    logger::Error("parameter file not written: {}", identify);
    return 0;
  }
  const std::uint64_t token = next_token_++;
  writer_ = ::getpid();
  files_[identify] = Written{folder, identify, sealed, token};
  return token;
}

std::optional<ParameterFiles::Written> ParameterFiles::Consume(const std::string& identify) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = files_.find(identify);
  if (found == files_.end()) return std::nullopt;
  Written written = std::move(found->second);
  files_.erase(found);
  ::unlink((written.folder + "/" + written.identify).c_str());
  return written;
}

bool ParameterFiles::Discard(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = files_.begin(); entry != files_.end(); ++entry) {
    if (entry->second.token != token) continue;
    ::unlink((entry->second.folder + "/" + entry->first).c_str());
    files_.erase(entry);
    return true;
  }
  return false;
}

void ParameterFiles::RemoveAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writer_ != ::getpid()) return;
  for (const auto& [identify, written] : files_) ::unlink((written.folder + "/" + identify).c_str());
  files_.clear();
}

}  // namespace com::quandrel::veltor::wrapper
