#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

#include "app/veltor_service.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

namespace veltor_test {

// Points the runtime's configuration at a temporary data root for one test (server domain
// hash "d0", applet "wxapp" with identify "ident") and restores it afterwards.
class StorageConfigScope {
 public:
  StorageConfigScope() : saved_(Config()) {
    Config().data_root_ = dir_.path() + QStringLiteral("/VelTor");
    Config().domain_md5_ = QStringLiteral("d0");
    Config().app_id_ = QStringLiteral("wxapp");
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

}  // namespace veltor_test
