#pragma once

#include <QMetaType>
#include <QString>

#include <array>

namespace com::quandrel::veltor::api {

// Parameter of the update-check signal that nothing emits; kept for its receivers' sake.
struct VelTorPackData {
  QString app_id;
  QString name;
  QString version;
  QString url;
  QString md5;
  std::array<char, 16> reserved{};
  QString desc;
  QString extra;
};

}  // namespace com::quandrel::veltor::api

Q_DECLARE_METATYPE(com::quandrel::veltor::api::VelTorPackData)
