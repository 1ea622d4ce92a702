#pragma once

#include <QMetaType>
#include <cstdint>

namespace com::quandrel::veltor::domain {

// Which left button the bar over a page shows.
enum NaviType : int32_t {
  kNaviNone = 0,
  kNaviBack = 1,
  kNaviHome = 2,
};

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::NaviType)
