#include "storage/applet_storage.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include "app/damaged_file.h"
#include "app/path_util.h"
#include "app/sealed_text.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::service {

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_13;  // version 19

QByteArray Serialise(const AppletStorage::Map& map) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(kStreamVersion);
  stream << map;  // the count, then the entries from the last key to the first
  return bytes;
}

// The count, then that many key and value strings, and nothing after them; false for a
// stream that is short, malformed or longer than its entries.
bool Deserialise(const QByteArray& bytes, AppletStorage::Map* map) {
  QDataStream stream(bytes);
  stream.setVersion(kStreamVersion);
  quint32 count = 0;
  stream >> count;
  for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
    QString key;
    QString value;
    stream >> key >> value;
    if (stream.status() == QDataStream::Ok) map->insert(key, value);
  }
  return stream.status() == QDataStream::Ok && stream.atEnd();
}

// The text of a member; false when it is missing or not a text.
bool ReadText(const nlohmann::json& params, const char* name, QString* text) {
  if (!params.is_object()) return false;
  const auto found = params.find(name);
  if (found == params.end() || !found->is_string()) return false;
  *text = QString::fromStdString(found->get<std::string>());
  return true;
}

util::ApiResult KeyIsEmpty() { return util::JsonUtil::MakeErrMsg(QStringLiteral("key is empty")); }

util::ApiResult WriteFailed() { return util::JsonUtil::MakeErrMsg(QStringLiteral("storage write failed")); }

}  // namespace

AppletStorage& AppletStorage::GetInstance() {
  static AppletStorage instance;
  return instance;
}

QString AppletStorage::NamespaceKey(const QString& first, const QString& second) const {
  const QString user = VelTorService::GetInstance().GetConfig().current_user_id_;
  return first + QLatin1Char(':') + second + QLatin1Char(':') +
         (user.isEmpty() ? QStringLiteral("defalut") : user);
}

int32_t AppletStorage::SizeOf(const Map& map) {
  int64_t size = 0;
  for (auto it = map.cbegin(); it != map.cend(); ++it) size += it.key().size() + it.value().size();
  return int32_t(qMin<int64_t>(size, INT32_MAX));
}

QString AppletStorage::FilePath(bool create_folder) {
  const QString folder = util::PathUtil::UserDataDirEx(QString(), !create_folder);
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/storage.dat");
}

// The sealed text carries no check of its own: what tells a damaged file is that its opened
// text is not exactly the Base64 of one whole stream. Every file this program writes is; a
// file that is empty, cut short or has a changed byte almost never is (a changed byte spoils
// one 16-byte block of the opened text, which then leaves the Base64 alphabet).
AppletStorage::FileState AppletStorage::ReadFile(Map* map) {
  const QString path = FilePath(false);
  if (path.isEmpty() || !QFileInfo::exists(path)) return FileState::kMissing;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return FileState::kDamaged;
  const QByteArray sealed = file.readAll();
  if (file.error() != QFileDevice::NoError || sealed.isEmpty()) return FileState::kDamaged;
  const QByteArray::FromBase64Result stream =
      QByteArray::fromBase64Encoding(util::SealedText::OpenContent(sealed), QByteArray::AbortOnBase64DecodingErrors);
  if (!stream || stream.decoded.isEmpty() || !Deserialise(stream.decoded, map)) {
    map->clear();
    return FileState::kDamaged;
  }
  return FileState::kRead;
}

void AppletStorage::SetAsideDamaged(const QString& key) {
  const QString path = FilePath(false);
  const QString aside = util::DamagedFile::SetAside(path);
  if (aside.isEmpty()) {
    write_blocked_.insert(key);
    VT_LOG(Error).noquote() << "storage file cannot be read and cannot be set aside, nothing is written over it:"
                            << path;
  } else {
    VT_LOG(Warning).noquote() << "storage file cannot be read, set aside as" << aside;
  }
  damage_notices_.insert(key, aside);
}

bool AppletStorage::TakeDamageNotice(const QString& key, util::ApiResult* answer) {
  const auto found = damage_notices_.find(key);
  if (found == damage_notices_.end()) return false;
  const QString aside = found.value();
  damage_notices_.erase(found);
  *answer = util::JsonUtil::MakeErrMsg(
      aside.isEmpty() ? QStringLiteral("storage damaged: the stored data cannot be read")
                      : QStringLiteral("storage damaged: the stored data cannot be read and was set aside as ") +
                            QFileInfo(aside).fileName() + QStringLiteral("; the storage starts empty"));
  return true;
}

bool AppletStorage::WriteFile(const Map& map) {
  const QByteArray sealed = util::SealedText::SealContent(Serialise(map).toBase64());
  const QString path = FilePath(true);
  if (sealed.isEmpty() || path.isEmpty()) return false;
  // Written beside the old file and renamed over it: a crash or a full disk mid-write
  // leaves the previous file whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A short write, or one the device refuses only when its buffer is flushed (a full
  // disk, a file-size limit), drops the unfinished copy: commit would rename it over the
  // old file all the same.
  if (file.write(sealed) != sealed.size() || !file.flush()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

std::shared_ptr<AppletStorage::Map> AppletStorage::Load(const QString& first,
                                                        const QString& second) {
  const QString key = NamespaceKey(first, second);
  if (const auto cached = cache_.constFind(key); cached != cache_.constEnd()) return *cached;
  Map stored;
  if (ReadFile(&stored) == FileState::kDamaged) SetAsideDamaged(key);
  auto map = std::make_shared<Map>(stored);
  cache_.insert(key, map);
  on_disk_.insert(key, stored);
  if (!stored.isEmpty()) sizes_.insert(key, SizeOf(stored));
  return map;
}

bool AppletStorage::Save(const QString& first, const QString& second,
                         const std::shared_ptr<Map>& map) {
  const QString key = NamespaceKey(first, second);
  cache_.insert(key, map);
  if (!write_blocked_.contains(key) && WriteFile(*map)) {
    on_disk_.insert(key, *map);
    return true;
  }
  VT_LOG(Error).noquote() << "storage save failed, change rolled back:" << key;
  *map = on_disk_.value(key);
  sizes_.insert(key, SizeOf(*map));
  return false;
}

util::ApiResult AppletStorage::GetInfo(const QString& first, const QString& second) {
  QMutexLocker lock(&mutex_);
  const std::shared_ptr<Map> map = Load(first, second);
  if (util::ApiResult damaged; TakeDamageNotice(NamespaceKey(first, second), &damaged)) return damaged;
  const int32_t size = sizes_[NamespaceKey(first, second)];
  nlohmann::json keys = nlohmann::json::array();
  for (const QString& name : map->keys()) keys.push_back(name.toStdString());
  return util::ApiResult::Success(
      {{"currentSize", size}, {"limitSize", kLimitSize}, {"keys", std::move(keys)}});
}

util::ApiResult AppletStorage::Clear(const QString& first, const QString& second) {
  QMutexLocker lock(&mutex_);
  Load(first, second);  // so a failed clear can fall back to what the file holds
  if (util::ApiResult damaged; TakeDamageNotice(NamespaceKey(first, second), &damaged)) return damaged;
  if (!Save(first, second, std::make_shared<Map>())) {
    return util::ApiResult::Fail({{"errMsg", "storage write failed"}});
  }
  sizes_[NamespaceKey(first, second)] = 0;
  return util::ApiResult();
}

util::ApiResult AppletStorage::GetItem(const QString& first, const QString& second,
                                       const nlohmann::json& params) {
  QString key;
  if (!ReadText(params, "key", &key) || key.isEmpty()) return KeyIsEmpty();
  QMutexLocker lock(&mutex_);
  const std::shared_ptr<Map> map = Load(first, second);
  if (util::ApiResult damaged; TakeDamageNotice(NamespaceKey(first, second), &damaged)) return damaged;
  const auto found = map->constFind(key);
  if (found == map->constEnd()) {
    util::ApiResult result = util::JsonUtil::MakeErrMsg(QStringLiteral("data not found"));
    result.data["data"] = "";
    return result;
  }
  return util::JsonUtil::MakeData(*found, QString());
}

util::ApiResult AppletStorage::SetItem(const QString& first, const QString& second,
                                       const nlohmann::json& params) {
  QString key;
  QString data;
  if (!ReadText(params, "key", &key) || !ReadText(params, "data", &data) || key.isEmpty()) {
    return KeyIsEmpty();
  }
  QMutexLocker lock(&mutex_);
  const std::shared_ptr<Map> map = Load(first, second);
  if (util::ApiResult damaged; TakeDamageNotice(NamespaceKey(first, second), &damaged)) return damaged;
  const int64_t entry = int64_t(key.size()) + data.size();
  if (entry > kEntryLimit) {
    return util::JsonUtil::MakeErrMsg(QStringLiteral("单个key允许存储的最大数据长度为 1MB"));
  }
  const QString name = NamespaceKey(first, second);
  const auto old = map->constFind(key);
  const int64_t replaced = old == map->constEnd() ? 0 : int64_t(key.size()) + old->size();
  const int64_t size = int64_t(sizes_.value(name)) - replaced + entry;
  if (size > kLimitSize) {
    return util::JsonUtil::MakeErrMsg(QStringLiteral("SetStorage:fail %1").arg(kLimitSize));
  }
  map->insert(key, data);
  sizes_.insert(name, int32_t(size));
  // A failed save puts the map and its size back to what the file holds.
  if (!Save(first, second, map)) return WriteFailed();
  return util::ApiResult();
}

util::ApiResult AppletStorage::RemoveItem(const QString& first, const QString& second,
                                          const nlohmann::json& params) {
  QString key;
  if (!ReadText(params, "key", &key) || key.isEmpty()) return KeyIsEmpty();
  QMutexLocker lock(&mutex_);
  const std::shared_ptr<Map> map = Load(first, second);
  if (util::ApiResult damaged; TakeDamageNotice(NamespaceKey(first, second), &damaged)) return damaged;
  const auto found = map->constFind(key);
  if (found == map->constEnd()) return util::ApiResult();
  const QString removed = *found;
  const QString name = NamespaceKey(first, second);
  map->remove(key);
  sizes_.insert(name, sizes_.value(name) - int32_t(key.size() + removed.size()));
  if (!Save(first, second, map)) return WriteFailed();
  return util::JsonUtil::MakeData(removed, QString());
}

}  // namespace com::quandrel::veltor::service
