#pragma once

#include <QString>
#include <QStringList>

namespace com::quandrel::veltor::api {

// One user feedback as the feedback page hands it over; each field becomes the body
// member of the same name.
struct FeedbackInfo {
  QString type;
  QString subType;
  QString desc;
  QStringList screenShot;  // sent as one text joined with ","
  QString appId;
  QString appName;
  QString bindName;
  QString appVersion;
  QString sdkVersion;
  QString sysType;
  QString deviceBrand;
  QString deviceModel;
  QString contactWay;
  QString xLog;
};

}  // namespace com::quandrel::veltor::api
