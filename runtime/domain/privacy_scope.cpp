/*
 * Maps a permission scope to its consent keys by a linear search through a constant table. Scopes
 * that share an authorize_key share one stored decision, so changing that key in a row changes
 * which scopes are answered together.
 */
#include "domain/privacy_scope.h"

namespace com::quandrel::veltor::domain {

namespace {

struct Row {
  const char* scope;
  const char* purpose_key;
  const char* text_name;
  const char* authorize_key;
  bool asked_every_time;
};

// The three location scopes all store under "locationMes", so one decision covers them. The user
// info and phone number scopes share the purpose "userMes" but store their decisions under
// separate keys.
constexpr Row kRows[] = {
    {"scope.userLocation", "locationMes", "location", "locationMes", false},
    {"scope.userFuzzyLocation", "locationMes", "location", "locationMes", false},
    {"scope.userLocationBackground", "locationMes", "location", "locationMes", false},
    {"scope.userInfo", "userMes", "userInfo", "userMes", true},
    {"scope.getPhoneNumber", "userMes", "phoneNumber", "phoneNumber", true},
    {"scope.record", "microphone", "microphone", "microphone", false},
    {"scope.camera", "camera", "camera", "camera", false},
    {"scope.address", "addressBook", "addressBook", "addressBook", false},
    {"scope.addPhoneContact", "addressBook", "addressBook", "addressBook", false},
    {"scope.writePhotosAlbum", "photoAlbum", "photoAlbum", "photoAlbum", false},
    {"scope.bluetooth", "bluetooth", "bluetooth", "bluetooth", false},
    {"scope.addPhoneCalendar", "calendar", "calendar", "calendar", false},
};

}  // namespace

PrivacyScope PrivacyScope::Find(const QString& scope) {
  for (const Row& row : kRows) {
    if (scope == QLatin1String(row.scope)) {
      return {QString::fromLatin1(row.purpose_key), QString::fromLatin1(row.text_name),
              QString::fromLatin1(row.authorize_key), row.asked_every_time};
    }
  }
  // askedEveryTime is false here too, so only the empty keys mark an unlisted scope.
  return {};
}

}  // namespace com::quandrel::veltor::domain
