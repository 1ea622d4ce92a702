#include "custom_file_sink.h"

#include <fcntl.h>
#include <unistd.h>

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
      pos += sizeof(kMask) - 1;
    }
  }
}

void CutToLimit(std::string& text, std::uint32_t limit) {
  if (text.size() <= limit) return;
  const std::size_t full_length = text.size();
  text.resize(limit);
  text += "...[" + std::to_string(full_length) + "]...\n\n";
}

std::FILE* OpenForAppend(const std::string& filename) {
  int fd = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

std::string JsonEscaped(const std::string& text) {
  std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

template <typename Mutex>
custom_file_sink<Mutex>::custom_file_sink(const std::string& filename)
    : spdlog::sinks::base_sink<Mutex>(
          std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n")),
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
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::fwrite(text.data(), 1, text.size(), file_);
}

template <typename Mutex>
void custom_file_sink<Mutex>::flush_() {
  if (std::ferror(file_) == 0) std::fflush(file_);
}

template class custom_file_sink<std::mutex>;

}  // namespace com::quandrel::veltor::logger
