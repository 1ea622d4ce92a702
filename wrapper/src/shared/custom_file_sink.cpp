/*
 * Writes log records to an append-mode file and rotates it by size. The base sink calls sink_it_
 * and flush_ with its mutex held, so the stream, the byte counter and the word set need no further
 * lock there. After enough bytes, sink_it_ calls CheckRotation, which leads to Rotate when the
 * file is full or to Reopen when the name already means another file.
 */
#include "custom_file_sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>
#include <spdlog/common.h>
#include <spdlog/pattern_formatter.h>

namespace com::quandrel::veltor::logger {
namespace {

constexpr char kMask[] = "****";

void MaskWords(std::string& text, const std::set<std::string>& words) {
  for (const std::string& word : words) {
    for (std::size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos)) {
      text.replace(pos, word.size(), kMask);
      // Going on behind the mask keeps a word such as a single asterisk from matching inside it
      // forever.
      pos += sizeof(kMask) - 1;
    }
  }
}

void CutToLimit(std::string& text, std::uint32_t limit) {
  if (text.size() <= limit) return;
  const std::size_t full_length = text.size();
  text.resize(limit);
  // With the limit of 30720, a record of 40000 bytes keeps its first 30720 and ends with the
  // number 40000 in brackets.
  text += "...[" + std::to_string(full_length) + "]...\n\n";
}

std::FILE* OpenForAppend(const std::string& filename) {
  // O_APPEND puts each write at the current end, so processes sharing the file do not overwrite
  // each other. O_NOFOLLOW refuses a symbolic link as the file itself.
  int fd = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  return file;
}

constexpr int kLockWaitMs = 200;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string FolderOf(const std::string& filename) {
  const std::size_t slash = filename.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : filename.substr(0, slash);
}

}  // namespace

std::string JsonEscaped(const std::string& text) {
  // Without the replace handler, dump would throw on invalid UTF-8.
  std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

template <typename Mutex>
custom_file_sink<Mutex>::custom_file_sink(const std::string& filename, Rotation rotation)
    : spdlog::sinks::base_sink<Mutex>(
          std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n")),
      filename_(filename),
      rotation_(rotation),
      file_(OpenForAppend(filename)) {
  if (file_ == nullptr) throw spdlog::spdlog_ex("Could not open file " + filename);
}

template <typename Mutex>
custom_file_sink<Mutex>::~custom_file_sink() {
  if (file_ != nullptr) std::fclose(file_);
}

template <typename Mutex>
void custom_file_sink<Mutex>::AddSensitiveWord(const std::string& word) {
  if (word.empty()) return;
  std::lock_guard<Mutex> lock(this->mutex_);
  sensitive_words_.insert(word);
  sensitive_words_.insert(JsonEscaped(word));
}

template <typename Mutex>
void custom_file_sink<Mutex>::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  this->formatter_->format(msg, formatted);
  std::string text(formatted.data(), formatted.size());
  MaskWords(text, sensitive_words_);
  CutToLimit(text, record_limit_);
  // A cut record ends in two newlines, so it still has one after this.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::fwrite(text.data(), 1, text.size(), file_);
  if (rotation_.max_bytes == 0) return;
  written_since_check_ += text.size();
  // A bound of 160000 gives a check after 10001 bytes written here, and large bounds give one
  // after 65536.
  if (written_since_check_ >= std::min<std::uint64_t>(rotation_.max_bytes / 16 + 1, 65536)) CheckRotation();
}

template <typename Mutex>
void custom_file_sink<Mutex>::CheckRotation() {
  written_since_check_ = 0;
  // Bytes still in the stream's buffer would be missing from the size that fstat reports.
  std::fflush(file_);
  struct stat ours {};
  struct stat named {};
  if (::fstat(::fileno(file_), &ours) != 0) return;
  if (::stat(filename_.c_str(), &named) != 0 || !SameFile(ours, named)) {
    Reopen();  // another process rotated it: its new file is the day's log now
    return;
  }
  if (static_cast<std::uint64_t>(ours.st_size) >= rotation_.max_bytes) Rotate();
}

template <typename Mutex>
void custom_file_sink<Mutex>::Rotate() {
  const int folder = ::open(FolderOf(filename_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  // Whoever holds the folder's lock rotates. The holder only renames and reopens, so a writer
  // that finds it held waits a little (the holder may be preempted), then follows; past
  // that it looks again after its next writes.
  bool locked = ::flock(folder, LOCK_EX | LOCK_NB) == 0;
  // Waits at most 200 rounds of a millisecond, and any error other than a held lock ends the wait
  // at once.
  for (int waited = 0; !locked && errno == EWOULDBLOCK && waited < kLockWaitMs; ++waited) {
    ::usleep(1000);
    locked = ::flock(folder, LOCK_EX | LOCK_NB) == 0;
  }
  if (locked) {
    struct stat ours {};
    struct stat named {};
    // Another process may have rotated between the size check and the lock; without this second
    // look its fresh file would be moved away too.
    const bool still_ours = ::fstat(::fileno(file_), &ours) == 0 && ::stat(filename_.c_str(), &named) == 0 &&
                            SameFile(ours, named);
    if (still_ours) {
      // Runs from the oldest down so that no backup is overwritten before it has moved: with
      // three, .2 becomes .3, .1 becomes .2, then the file becomes .1.
      for (int i = rotation_.backups; i >= 1; --i) {
        const std::string from = i == 1 ? filename_ : filename_ + "." + std::to_string(i - 1);
        std::rename(from.c_str(), (filename_ + "." + std::to_string(i)).c_str());
      }
      if (rotation_.backups <= 0) ::unlink(filename_.c_str());
    }
    // Done before unlocking, so the next holder normally finds the new file under the name and
    // sees that its own is outdated.
    Reopen();
    ::flock(folder, LOCK_UN);
  }
  ::close(folder);
}

template <typename Mutex>
void custom_file_sink<Mutex>::Reopen() {
  std::FILE* file = OpenForAppend(filename_);
  if (file == nullptr) return;  // the old file takes the records meanwhile
  std::fclose(file_);
  file_ = file;
}

template <typename Mutex>
void custom_file_sink<Mutex>::flush_() {
  if (std::ferror(file_) == 0) std::fflush(file_);
}

// The member definitions are in this source file, so other sources can link only against this
// instantiation.
template class custom_file_sink<std::mutex>;

}  // namespace com::quandrel::veltor::logger
