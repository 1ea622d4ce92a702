#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::domain {

// One base library (the framework scripts shared by all applets) as the platform server
// describes it; the package store keeps one per server.
struct BaseLibrary {
  QString appstore;           // the configuration's domain hash; key of the stored row
  QString version;
  QString desc;
  int32_t pkg_file_type = 0;  // 1 zip package, 2 packed package, 0 none recorded
};

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::BaseLibrary)
