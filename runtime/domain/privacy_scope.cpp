#include "domain/privacy_scope.h"

namespace com::quandrel::veltor::domain {

namespace {

struct Row {
  const char* scope;
  const char* purpose_key;
  const char* text_name;
  const char* authorize_key;
};

constexpr Row kRows[] = {
    {"scope.userLocation", "locationMes", "location", "locationMes"},
    {"scope.userFuzzyLocation", "locationMes", "location", "locationMes"},
    {"scope.userLocationBackground", "locationMes", "location", "locationMes"},
    {"scope.userInfo", "userMes", "userInfo", "userMes"},
    {"scope.getPhoneNumber", "userMes", "phoneNumber", "phoneNumber"},
    {"scope.record", "microphone", "microphone", "microphone"},
    {"scope.camera", "camera", "camera", "camera"},
    {"scope.address", "addressBook", "addressBook", "addressBook"},
    {"scope.addPhoneContact", "addressBook", "addressBook", "addressBook"},
    {"scope.writePhotosAlbum", "photoAlbum", "photoAlbum", "photoAlbum"},
    {"scope.bluetooth", "bluetooth", "bluetooth", "bluetooth"},
    {"scope.addPhoneCalendar", "calendar", "calendar", "calendar"},
};

}  // namespace

PrivacyScope PrivacyScope::Find(const QString& scope) {
  for (const Row& row : kRows) {
    if (scope == QLatin1String(row.scope)) {
      return {QString::fromLatin1(row.purpose_key), QString::fromLatin1(row.text_name),
              QString::fromLatin1(row.authorize_key)};
    }
  }
  return {};
}

}  // namespace com::quandrel::veltor::domain
