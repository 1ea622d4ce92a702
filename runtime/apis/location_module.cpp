/*
 * Answers the location calls in three ways: a fixed position at once, a failure text in the
 * synchronous slot, or a post to the service page. Invoke marks the request before it picks a
 * branch, so the posted requests carry the marker. GetScopes ties three of the names to one user
 * permission; the others are listed in GetApis alone.
 */
#include "apis/location_module.h"

#include "app/message_posting.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

QStringList LocationModule::GetApis() const {
  return {QStringLiteral("openLocation"),     QStringLiteral("getLocation"),
          QStringLiteral("choosePoi"),        QStringLiteral("chooseLocation"),
          QStringLiteral("convertCoordinateFromMap"), QStringLiteral("convertCoordinateFromApplet"),
          QStringLiteral("insertNativeMap"),  QStringLiteral("removeNativeMap"),
          QStringLiteral("updateNativeMap")};
}

QHash<QString, QString> LocationModule::GetScopes() const {
  const QString scope = QStringLiteral("scope.userLocation");
  // "openLocation" and the native map calls have no entry, so no scope is declared for them here.
  return {{QStringLiteral("getLocation"), scope}, {QStringLiteral("choosePoi"), scope}, {QStringLiteral("chooseLocation"), scope}};
}

void LocationModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const QString& name = request.C;
  // Must precede the branches, since the posting ones hand the request over as it stands at that
  // moment.
  request.extraCommand = QStringLiteral("__location_message__");
  if (name == QLatin1String("openLocation")) {
    // Posted first and then answered with an empty object, so success means only that the request
    // was handed on, not that a page was shown.
    util::PostToServicePage(request);
    Answer(request, util::ApiResult::Success(nlohmann::json::object()));
  } else if (name == QLatin1String("getLocation")) {
    Answer(request, util::ApiResult::Success(nlohmann::json{{"latitude", 22.53332},
                                                            {"longitude", 113.93041},
                                                            {"accuracy", 65},
                                                            {"horizontalAccuracy", 65},
                                                            {"verticalAccuracy", 65},
                                                            {"speed", -1}}));
  } else if (name == QLatin1String("choosePoi") || name == QLatin1String("chooseLocation") ||
             name == QLatin1String("insertNativeMap") || name == QLatin1String("removeNativeMap") ||
             name == QLatin1String("updateNativeMap")) {
    // Nothing is answered in this branch; the call stays open once the request is posted.
    util::PostToServicePage(request);
  } else if (name == QLatin1String("convertCoordinateFromMap") || name == QLatin1String("convertCoordinateFromApplet")) {
    // The text is built from the call's own name, for example "convertCoordinateFromMap:fail", and
    // goes to the synchronous slot only, not through the callbacks.
    util::JsonUtil::MakeErrMsg(name + QStringLiteral(":fail")).CopyData(sync_result);
  }
}

}  // namespace com::quandrel::veltor::service
