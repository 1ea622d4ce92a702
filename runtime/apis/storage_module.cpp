/*
 * Runs the storage calls against the shared AppletStorage under the current applet's id. Invoke
 * strips the "Sync" ending, so both forms of a name share one operation, and the ending then
 * decides only where the result goes.
 */
#include "apis/storage_module.h"

#include "app/veltor_service.h"
#include "storage/applet_storage.h"

namespace com::quandrel::veltor::service {

QStringList StorageModule::GetApis() const {
  return {QStringLiteral("setStorage"),         QStringLiteral("getStorage"),
          QStringLiteral("setStorageSync"),     QStringLiteral("getStorageSync"),
          QStringLiteral("getStorageInfo"),     QStringLiteral("getStorageInfoSync"),
          QStringLiteral("removeStorage"),      QStringLiteral("removeStorageSync"),
          QStringLiteral("clearStorage"),       QStringLiteral("clearStorageSync")};
}

void StorageModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const QString& name = request.C;
  const bool sync = name.endsWith(QLatin1String("Sync"));
  // Drops the four letters of "Sync": "getStorageInfoSync" becomes "getStorageInfo". The
  // comparisons below are exact, so this is not mistaken for "getStorage".
  const QString operation = sync ? name.left(name.size() - 4) : name;
  // The namespace of the current applet: an empty first part and the applet's id.
  const QString first;
  // Read anew on each call, so the keys follow whichever applet is current.
  const QString second = VelTorService::GetInstance().applet_.appId;
  AppletStorage& storage = AppletStorage::GetInstance();
  util::ApiResult result;
  if (operation == QLatin1String("setStorage")) {
    result = storage.SetItem(first, second, Params(request));
  } else if (operation == QLatin1String("getStorage")) {
    result = storage.GetItem(first, second, Params(request));
  } else if (operation == QLatin1String("getStorageInfo")) {
    result = storage.GetInfo(first, second);
  } else if (operation == QLatin1String("removeStorage")) {
    result = storage.RemoveItem(first, second, Params(request));
  } else if (operation == QLatin1String("clearStorage")) {
    result = storage.Clear(first, second);
  } else {
    // Leaves before the delivery below, so an unknown operation gets no answer at all.
    return;
  }
  // The name decides, not whether a slot was passed: "getStorage" answers through the callbacks
  // even when a slot is present.
  if (sync) {
    result.CopyData(sync_result);
  } else {
    Answer(request, result);
  }
}

}  // namespace com::quandrel::veltor::service
