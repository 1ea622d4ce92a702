/*
 * Answers Qt's translation requests from a JSON table that can be swapped while other threads
 * translate. Load builds a complete new table and exchanges the shared pointer under the mutex;
 * translate takes a snapshot of that pointer and searches it without the lock. A failed load
 * leaves the current table in place.
 */
#include "app/translate_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstring>

#include "app/path_util.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "resources/resources_init.h"

namespace com::quandrel::veltor::util {
namespace {

using Json = nlohmann::json;

// Walks a dotted key path: each part before a "." must name an object member.
const Json* Lookup(const Json& scope, const std::string& path) {
  if (!scope.is_object()) return nullptr;
  // Without a dot, substr takes the whole path and this is the last step. "menu.about" finds
  // "menu" here, then "about" inside it.
  const std::size_t dot = path.find('.');
  auto it = scope.find(path.substr(0, dot));
  if (it == scope.end()) return nullptr;
  return dot == std::string::npos ? &*it : Lookup(*it, path.substr(dot + 1));
}

std::unique_ptr<TranslateService>& InstalledSlot() {
  static std::unique_ptr<TranslateService> installed;
  return installed;
}

}  // namespace

TranslateService::TranslateService() {
  VeltorInitRuntimeResources();
  VT_LOG(Debug) << "TranslateService::TranslateService";
}

TranslateService::~TranslateService() {
  // Waits for translations in progress on other threads; a no-op when not installed.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::removeTranslator(this);
}

TranslateService& TranslateService::Installed() {
  std::unique_ptr<TranslateService>& slot = InstalledSlot();
  if (!slot) {
    slot = std::make_unique<TranslateService>();
    // Qt keeps only a pointer to the translator; the slot owns it, and its destructor takes it off
    // the application again.
    QCoreApplication::installTranslator(slot.get());
  }
  return *slot;
}

void TranslateService::ReleaseInstalled() { InstalledSlot().reset(); }

std::shared_ptr<const Json> TranslateService::Table() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_;
}

bool TranslateService::Load(const QString& file_name, const QString& directory, const QString&, const QString&) {
  QFile file(QDir(directory).filePath(file_name + QStringLiteral(".json")));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  // readLine drops the line ends, which between JSON tokens are mere white space.
  QString joined;
  while (!stream.atEnd()) joined += stream.readLine();
  const std::string text = joined.toStdString();
  if (!JsonUtil::IsValid(text)) return false;
  auto table = std::make_shared<const Json>(Json::parse(text, nullptr, false, false));
  // Taken only after parsing, so translating threads never wait for file work.
  std::lock_guard<std::mutex> lock(mutex_);
  table_ = std::move(table);
  return true;
}

bool TranslateService::LoadLanguage(const QString& language) {
  if (!language.isEmpty() && Load(language, PathUtil::ResourcesDir(QStringLiteral("languages")))) return true;
  return Load(QString::fromLatin1(kBuiltInLanguage), QString::fromLatin1(kBuiltInFolder));
}

QString TranslateService::translate(const char* context, const char* source_text, const char* disambiguation,
                                    int n) const {
  // The snapshot keeps this table alive even if a load replaces it during the search.
  const std::shared_ptr<const Json> table = Table();
  const Json* scope = nullptr;
  if (disambiguation != nullptr && std::strcmp(disambiguation, "global") == 0) {
    scope = table.get();
  } else if (context != nullptr && table->is_object()) {
    auto it = table->find(context);
    if (it != table->end()) scope = &*it;
  }
  if (scope == nullptr) {
    // Only the program's own classes are logged; the 15 characters are the length of the prefix.
    // Other contexts, such as Qt's own, pass silently.
    if (context != nullptr && std::strncmp(context, "com::quandrel::", 15) == 0) {
      VT_LOG(Warning) << "TranslateService::translate" << context << source_text << disambiguation << n;
    }
    return QTranslator::translate(context, source_text, disambiguation, n);
  }
  const std::string key = QString::fromLatin1(source_text != nullptr ? source_text : "").toStdString();
  const Json* value = Lookup(*scope, key);
  // The class has an object in the table but not this key, so the key itself becomes the visible
  // text.
  if (value == nullptr) return QString::fromUtf8(source_text);
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  return JsonUtil::Dump(*value);
}

}  // namespace com::quandrel::veltor::util
