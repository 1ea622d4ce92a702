#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace com::quandrel::veltor::logger {

// The file sink of both programs' logs. Every record is formatted, every registered
// sensitive word in it is replaced by "****", and only then is a record longer than the
// limit cut, so a cut can never leave half a secret behind.
//
// With a size bound the file is rotated: once it holds that many bytes it becomes
// "<file>.1" (the older ones move up to "<file>.<backups>", the oldest goes) and a new file
// is begun. Several processes may write the same file: the one that finds it full renames
// it while holding a lock on its folder, and the others follow to the new file when they
// next look.
template <typename Mutex>
class custom_file_sink : public spdlog::sinks::base_sink<Mutex> {
 public:
  static constexpr std::uint32_t kRecordLimit = 30720;

  struct Rotation {
    std::uint64_t max_bytes = 0;  // 0: the file is never rotated
    int backups = 0;
  };

  // Opens (or creates with mode 0600) the file for appending; throws spdlog::spdlog_ex
  // "Could not open file <path>" when that fails.
  explicit custom_file_sink(const std::string& filename, Rotation rotation = Rotation());
  ~custom_file_sink() override;

  custom_file_sink(const custom_file_sink&) = delete;
  custom_file_sink& operator=(const custom_file_sink&) = delete;

  // Adds a word (and its JSON-escaped form, so it is also masked inside logged JSON) to the
  // words replaced in every later record. Empty words are ignored; words are never removed.
  void AddSensitiveWord(const std::string& word);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  // Every so many bytes written here, the file's size (others write it too) and name are
  // looked at again.
  void CheckRotation();
  void Rotate();
  void Reopen();

  std::string filename_;
  Rotation rotation_;
  std::uint64_t written_since_check_ = 0;
  std::FILE* file_ = nullptr;
  std::uint32_t record_limit_ = kRecordLimit;
  std::set<std::string> sensitive_words_;
};

using custom_file_sink_mt = custom_file_sink<std::mutex>;

// The text as it appears inside a JSON string literal (without the quotes): quotes,
// backslashes and control characters escaped, other bytes unchanged.
std::string JsonEscaped(const std::string& text);

}  // namespace com::quandrel::veltor::logger
