#pragma once

#include <QString>

#include "domain/applet.h"

namespace com::quandrel::veltor::service {

// Table applet_info: each applet's information text as the platform server delivered it.
class AppletInfoRepository {
 public:
  // The stored record of the applet; a default record (empty fileMd5) when none is stored.
  static domain::Applet GetModel(const QString& app_id);
  // Stores the text unchanged under its data.appId.
  static void UpsertModel(const QString& applet_info);
  static void Delete(const QString& app_id);
};

}  // namespace com::quandrel::veltor::service
