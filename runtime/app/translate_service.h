#pragma once

#include <QString>
#include <QTranslator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::util {

// A translator that answers from a JSON table instead of compiled catalogues. The context of
// a request is the asking class's full name and selects one object of the table; the key is
// a dotted path inside it. The disambiguation "global" addresses the whole table.
class TranslateService : public QTranslator {
 public:
  // The compiled-in table.
  static constexpr char kBuiltInFolder[] = ":language/i18n";
  static constexpr char kBuiltInLanguage[] = "zh_CN";

  TranslateService();
  ~TranslateService() override;

  // The program's one translator, installed on the application at the first call; every
  // language change replaces its table. `ReleaseInstalled` takes it out and ends it, before
  // the application object goes.
  static TranslateService& Installed();
  static void ReleaseInstalled();

  // Reads <directory>/<file_name>.json; true when it was valid JSON and replaced the table.
  // The last two arguments mirror QTranslator::load and are ignored.
  bool Load(const QString& file_name, const QString& directory, const QString& search_delimiters = QString(),
            const QString& suffix = QString());
  // The language file of the bundle's resources ("languages" folder) when present and valid,
  // else the compiled-in Chinese table.
  bool LoadLanguage(const QString& language);

  QString translate(const char* context, const char* source_text, const char* disambiguation = nullptr,
                    int n = -1) const override;

 private:
  std::shared_ptr<const nlohmann::json> Table() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const nlohmann::json> table_ = std::make_shared<const nlohmann::json>(nlohmann::json::object());
};

}  // namespace com::quandrel::veltor::util
