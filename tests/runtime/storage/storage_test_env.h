#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

#include <gtest/gtest.h>

#include "app/veltor_service.h"
#include "storage/database_manager.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

namespace veltor_test {

// Points the runtime's configuration at a temporary data root for one test (server domain
// hash "d0", applet "vtapp1" with identify "ident") and restores it afterwards.
class StorageConfigScope {
 public:
  StorageConfigScope() : saved_(Config()) {
    Config().data_root_ = dir_.path() + QStringLiteral("/VelTor");
    Config().domain_md5_ = QStringLiteral("d0");
    Config().app_id_ = QStringLiteral("vtapp1");
    Config().identify_ = QStringLiteral("ident");
    Config().current_user_id_.clear();
    Config().settings_ = nlohmann::json::object();
  }
  ~StorageConfigScope() { Config() = saved_; }
  StorageConfigScope(const StorageConfigScope&) = delete;
  StorageConfigScope& operator=(const StorageConfigScope&) = delete;

  QString Root() const { return Config().data_root_; }

  static com::quandrel::veltor::service::VelTorBootConfig& Config() {
    return com::quandrel::veltor::service::VelTorService::GetInstance().GetConfig();
  }

 private:
  QTemporaryDir dir_;
  com::quandrel::veltor::service::VelTorBootConfig saved_;
};

// main() of the tests that need the database: the Qt application, the test framework, a
// data root for the whole run and the database opened once (the manager opens once per
// process).
inline int RunWithDatabase(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  StorageConfigScope scope;
  com::quandrel::veltor::service::DatabaseManager::GetInstance().Open();
  return RUN_ALL_TESTS();
}

}  // namespace veltor_test
