#include "storage/prepared_cipher_connection.h"

#include <QFileInfo>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "sqlcipher/sqlite3.h"
#include "storage/cipher_sql_driver.h"

namespace com::quandrel::veltor::util {
namespace {

struct Pending {
  QString path;
  QString password;
  std::future<sqlite3*> handle;
};

std::mutex& PendingMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<Pending>& ThePending() {
  static std::unique_ptr<Pending> pending;
  return pending;
}

}  // namespace

void PreparedCipherConnection::Start(const QString& path, const QString& password) {
  // A connection may move between threads only when SQLite serialises its use.
  if (sqlite3_threadsafe() == 0) return;
  // A key given to an empty file takes a salt of its own: were another runtime on the same
  // data root to write the file first, this connection would read it with the wrong key. An
  // empty file also has no key to derive, so nothing is gained by opening it ahead.
  if (QFileInfo(path).size() <= 0) return;
  auto pending = std::make_unique<Pending>();
  pending->path = path;
  pending->password = password;
  std::promise<sqlite3*> opened;
  pending->handle = opened.get_future();
  try {
    std::thread([opened = std::move(opened), path = path.toUtf8(), key = password.toUtf8()]() mutable {
      sqlite3* handle = nullptr;
      if (CipherSqlDriver::OpenKeyed(path, key, &handle) != SQLITE_OK && handle != nullptr) {
        sqlite3_close_v2(handle);
        handle = nullptr;
      }
      opened.set_value(handle);
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the driver opens on its own
  }
  std::lock_guard<std::mutex> lock(PendingMutex());
  if (ThePending()) {
    // Only the newest is kept; an earlier one is closed once it is there.
    if (sqlite3* earlier = ThePending()->handle.get()) sqlite3_close_v2(earlier);
  }
  ThePending() = std::move(pending);
}

sqlite3* PreparedCipherConnection::Take(const QString& path, const QString& password) {
  std::unique_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> lock(PendingMutex());
    pending.swap(ThePending());
  }
  if (!pending) return nullptr;
  sqlite3* handle = pending->handle.get();
  if (handle != nullptr && (pending->path != path || pending->password != password)) {
    sqlite3_close_v2(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace com::quandrel::veltor::util
