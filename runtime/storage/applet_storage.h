#pragma once

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <memory>

#include <nlohmann/json.hpp>

#include "domain/api_result.h"

namespace com::quandrel::veltor::service {

// The applets' key-value storage behind the storage script APIs: one map per namespace
// (server, applet, user), loaded from the applet's "storage.dat" at most once per process
// and written back whole on every change. The file is sealed text (content codec) of the
// Base64 text of a Qt data stream (version 19) of the map.
//
// Callers hold mutex_ from before Load to after Save: they change the shared map that Load
// hands out, keep sizes_ in step, then Save. GetInfo and Clear take the mutex themselves.
//
// A file that exists but cannot be read back whole (unreadable, cut short, changed bytes) is
// never served in part nor written over: it is set aside under a ".damaged-" name and logged,
// the namespace starts empty, and the applet's first storage call in it fails with an error
// that says so (without doing anything); the calls after it work on a new file.
class AppletStorage {
 public:
  using Map = QMap<QString, QString>;

  static constexpr int32_t kLimitSize = 10485760;    // UTF-16 units per namespace
  static constexpr int32_t kEntryLimit = 1048576;    // UTF-16 units of one key and value

  static AppletStorage& GetInstance();

  // first ":" second ":" the current user id (or "defalut" without one).
  QString NamespaceKey(const QString& first, const QString& second) const;
  // The namespace's one shared map; empty when the file is missing or damaged (see above).
  std::shared_ptr<Map> Load(const QString& first, const QString& second);
  // Writes the map to the file atomically. When that fails the map and sizes_ are put back
  // to what the file holds, and false tells the caller the change did not happen.
  bool Save(const QString& first, const QString& second, const std::shared_ptr<Map>& map);
  // {"currentSize", "limitSize", "keys"}.
  util::ApiResult GetInfo(const QString& first, const QString& second);
  // Saves an empty map; a failed save is a failed result.
  util::ApiResult Clear(const QString& first, const QString& second);

  // The item operations of the storage script APIs. Each reads "key" (and, to set, "data")
  // from the call's arguments; a member that is missing or not a text counts as missing.
  // {"data": the stored text (left out when empty), "dataType": ""}, or "data not found".
  util::ApiResult GetItem(const QString& first, const QString& second, const nlohmann::json& params);
  // Stores the text within the entry and namespace limits and saves the namespace; a save
  // that fails changes nothing and fails with "storage write failed".
  util::ApiResult SetItem(const QString& first, const QString& second, const nlohmann::json& params);
  // Removes the key and saves (an absent key succeeds without a save); answers the removed
  // text like GetItem.
  util::ApiResult RemoveItem(const QString& first, const QString& second, const nlohmann::json& params);

  // Used size of a map: the lengths of its keys and values in UTF-16 units.
  static int32_t SizeOf(const Map& map);

  QMutex mutex_;
  QMap<QString, std::shared_ptr<Map>> cache_;
  QMap<QString, int32_t> sizes_;

 private:
  AppletStorage() = default;

  enum class FileState { kMissing, kRead, kDamaged };

  static QString FilePath(bool create_folder);
  static FileState ReadFile(Map* map);
  static bool WriteFile(const Map& map);
  // Sets the namespace's damaged file aside and notes what its first call must answer.
  void SetAsideDamaged(const QString& key);
  // The answer owed to the first call after the namespace's file was found damaged: true
  // (and the answer) once, false after it and for every other namespace.
  bool TakeDamageNotice(const QString& key, util::ApiResult* answer);

  QMap<QString, Map> on_disk_;  // what the file holds, per namespace: the rollback state
  QMap<QString, QString> damage_notices_;  // namespace -> where its damaged file went
  // Namespaces whose damaged file could not be moved aside: nothing is written over it.
  QSet<QString> write_blocked_;
};

}  // namespace com::quandrel::veltor::service
