/*
 * Routes Qt messages through spdlog into a size-limited log file. A message of the runtime's own
 * categories meets two gates: FilterCategory switches off those below the current level, and
 * MessageHandler compares the level again before it builds the line. Init and AttachLogger set
 * both gates from the logger's level. SetLogDir has to come before Init, which opens the file in
 * that folder. Logger and sink are reached through atomic loads and stores, because messages may
 * arrive on other threads while they are being replaced.
 */
#include "app/logging.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>
#include <cstring>

#include "app/private_files.h"
#include "custom_file_sink.h"

namespace com::quandrel::veltor::util {
namespace {

using Sink = logger::custom_file_sink_mt;

std::shared_ptr<spdlog::logger> g_logger;
std::shared_ptr<Sink> g_sink;
std::atomic<unsigned long long> g_file_max_bytes{Logging::kFileMaxBytes};
std::atomic<int> g_file_backups{Logging::kFileBackups};

std::shared_ptr<spdlog::logger> LoadLogger() { return std::atomic_load(&g_logger); }

// The lowest level the runtime's own categories let through: a line below it is dropped
// where it is written, before any of its items are formatted.
std::atomic<int> g_category_level{spdlog::level::trace};
QLoggingCategory::CategoryFilter g_other_filter = nullptr;
void StoreLogger(std::shared_ptr<spdlog::logger> logger) { std::atomic_store(&g_logger, std::move(logger)); }

QMutex& LogDirMutex() {
  static QMutex mutex;
  return mutex;
}

QString& LogDirText() {
  static QString text;
  return text;
}

void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

spdlog::level::level_enum LevelOfCategory(const char* name) {
  if (name == nullptr || name[0] == '\0') return spdlog::level::warn;
  struct Entry {
    const char* name;
    spdlog::level::level_enum level;
  };
  static constexpr Entry kLevels[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},  {"info", spdlog::level::info},
      {"warning", spdlog::level::warn}, {"warn", spdlog::level::warn},   {"error", spdlog::level::err},
      {"err", spdlog::level::err},      {"critical", spdlog::level::critical}, {"off", spdlog::level::off},
  };
  for (const Entry& entry : kLevels) {
    if (std::strcmp(entry.name, name) == 0) return entry.level;
  }
  return spdlog::level::off;
}

// Indexed by spdlog's level numbers, from trace at 0 to off at 6, so warn, 3, gives "W".
char LevelLetter(spdlog::level::level_enum level) {
  static constexpr char kLetters[] = "TDIWECO";
  return kLetters[static_cast<int>(level)];
}

spdlog::level::level_enum LevelOfSwitch(const QString& debug_switch) {
  if (debug_switch == QLatin1String("TRACE")) return spdlog::level::trace;
  return debug_switch.isEmpty() ? spdlog::level::info : spdlog::level::debug;
}

bool IsOwnCategory(const char* name) {
  for (const char* own : {"trace", "debug", "info", "warning", "error", "critical"}) {
    if (std::strcmp(own, name) == 0) return true;
  }
  return false;
}

void FilterCategory(QLoggingCategory* category) {
  // The earlier filter goes first, so it settles foreign categories, while the lines below have
  // the last word on the runtime's own.
  if (g_other_filter != nullptr) g_other_filter(category);
  const char* name = category->categoryName();
  if (!IsOwnCategory(name)) return;
  // The category name alone decides, so the message types are switched together. With the gate at
  // info (2), "debug" (1) is off and "error" (4) is on; with it at off (6), even "critical" (5) is
  // off.
  const bool on = LevelOfCategory(name) >= g_category_level.load();
  for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) category->setEnabled(type, on);
}

// Lets the runtime's categories through from `level` on (off: none), now and for categories
// made later.
void GateCategories(spdlog::level::level_enum level) {
  // Stored before the filter is installed, because installing runs the filter at once and it reads
  // this value.
  g_category_level.store(level);
  // The static keeps the filter found at the first install. A later install returns FilterCategory
  // itself, and chaining to that would make it call itself without end.
  static QLoggingCategory::CategoryFilter const other = QLoggingCategory::installFilter(&FilterCategory);
  g_other_filter = other;
  // Installing again applies the filter to every category made so far.
  QLoggingCategory::installFilter(&FilterCategory);
}

bool IsSecretKey(const std::string& key) {
  return key == "secret" || key == "sdk_key" || key == "appkey" || key == "password" || key == "net_proxy_settings";
}

}  // namespace

void Logging::InstallEarlyHandler() { qInstallMessageHandler(&DropMessage); }

bool Logging::Init(const QString& debug_switch) {
  const QString dir = LogDir();
  PrivateFiles::MakePath(dir);
  std::shared_ptr<Sink> sink;
  try {
    // The name is appended directly, so the folder text must end with "/".
    sink = std::make_shared<Sink>((dir + QStringLiteral("info.log")).toStdString(),
                                  Sink::Rotation{g_file_max_bytes.load(), g_file_backups.load()});
  } catch (const spdlog::spdlog_ex&) {
    qInstallMessageHandler(&DropMessage);
    // With the gate at off, the runtime's lines are dropped before they are formatted.
    GateCategories(spdlog::level::off);
    return false;
  }
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sink);
  // Registering a name that is already taken throws, so the old entry goes first and Init can run
  // again.
  spdlog::drop(kLoggerName);
  spdlog::register_logger(logger);
  logger->set_level(LevelOfSwitch(debug_switch));
  GateCategories(logger->level());
  // MessageHandler already builds the time, level and thread fields; spdlog's default pattern
  // would add them a second time.
  logger->set_pattern("%v", spdlog::pattern_time_type::local);
  logger->flush_on(spdlog::level::debug);
  std::atomic_store(&g_sink, sink);
  StoreLogger(logger);
  // Comes last, so that the handler finds the logger in place from its first message.
  qInstallMessageHandler(&Logging::MessageHandler);
  return true;
}

void Logging::SetFileLimits(unsigned long long max_bytes, int backups) {
  g_file_max_bytes.store(max_bytes);
  g_file_backups.store(backups);
}

void Logging::AddMaskWord(const std::string& word) {
  // Without a sink the word is not kept, so call this after a successful Init.
  if (auto sink = std::atomic_load(&g_sink)) sink->AddSensitiveWord(word);
}

void Logging::AttachLogger(const QString& level) {
  auto logger = spdlog::get(kLoggerName);
  StoreLogger(logger);
  if (!logger) return;
  if (level == QLatin1String("info")) logger->set_level(spdlog::level::info);
  else if (level == QLatin1String("warn")) logger->set_level(spdlog::level::warn);
  else if (level == QLatin1String("debug")) logger->set_level(spdlog::level::debug);
  else if (level == QLatin1String("error")) logger->set_level(spdlog::level::err);
  // Both gates must move together: a logger lowered to debug would still get no debug lines if the
  // categories stayed at info.
  GateCategories(logger->level());
}

void Logging::CleanOldLogDirs(const QString& log_dir) {
  constexpr int kKeep = 10;
  // cleanPath strips the trailing "/", without which dir() would give the log folder itself:
  // "/data/logs_x/" has to lead to "/data".
  QDir parent = QFileInfo(QDir::cleanPath(log_dir)).dir();
  QFileInfoList folders;
  // Time order is newest first, and Reversed makes it oldest first, so deletion can start at the
  // front. The modification time counts, not the date in the name.
  for (const QFileInfo& info : parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                                    QDir::Time | QDir::Reversed)) {
    if (info.fileName().startsWith(QLatin1String("logs"))) folders.append(info);
  }
  // With 12 folders, indexes 0 and 1 are removed; with 10 or fewer, none.
  for (int i = 0; i + kKeep < folders.size(); ++i) {
    QDir(folders[i].absoluteFilePath()).removeRecursively();
  }
}

void Logging::MessageHandler(QtMsgType, const QMessageLogContext& context, const QString& message) {
  const spdlog::level::level_enum level = LevelOfCategory(context.category);
  // The local reference keeps the logger alive through this call even if ReleaseLogger runs
  // meanwhile.
  auto logger = LoadLogger();
  if (!logger || level < logger->level()) return;
  const std::string record = fmt::format(
      "[{}] [{}] <{}:0x{:x}> - {} \n",
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toStdString(),
      LevelLetter(level), static_cast<long>(::getpid()),
      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(QThread::currentThreadId())),
      message.toLocal8Bit().toStdString());
  // Passed as a finished text, not as a format string, so braces in a message are written as they
  // are.
  logger->log(level, spdlog::string_view_t(record.data(), record.size()));
}

void Logging::ReleaseLogger() { StoreLogger(nullptr); }

QString Logging::LogDir() {
  QMutexLocker lock(&LogDirMutex());
  return LogDirText();
}

void Logging::SetLogDir(const QString& dir) {
  // Reader and writer take the same mutex, and LogDir returns a copy, so no caller holds a
  // reference into the shared text.
  QMutexLocker lock(&LogDirMutex());
  LogDirText() = dir;
}

QString Logging::LogDirFor(const QString& root) {
  return QStringLiteral("%1/logs_%2/").arg(root, QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")));
}

nlohmann::json Logging::MaskedSecrets(const nlohmann::json& value) {
  if (value.is_array()) {
    nlohmann::json copy = nlohmann::json::array();
    for (const auto& element : value) copy.push_back(MaskedSecrets(element));
    return copy;
  }
  if (!value.is_object()) return value;
  nlohmann::json copy = nlohmann::json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    // A matching key hides its whole value, nested objects included, while other values are
    // searched further: {"a":[{"password":"x"}]} becomes {"a":[{"password":"****"}]}. The key
    // comparison is case-sensitive.
    copy[it.key()] = IsSecretKey(it.key()) ? nlohmann::json("****") : MaskedSecrets(it.value());
  }
  return copy;
}

std::shared_ptr<spdlog::logger> Logging::Logger() { return LoadLogger(); }

}  // namespace com::quandrel::veltor::util
