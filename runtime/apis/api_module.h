#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_result.h"
#include "domain/page_model.h"
#include "domain/veltor_bridge_model.h"

namespace com::quandrel::veltor::service {

// One family of script APIs. Every view's ApiManager creates its own instance of each
// module with the view's page record and hands it the calls of the names it serves.
//
// A module answers through the request's callbacks (Answer) and, on the synchronous road,
// by writing the result's data into sync_result. The callbacks of one call deliver once:
// the first answer reaches the script, later ones are dropped.
class ApiModule {
 public:
  explicit ApiModule(std::shared_ptr<domain::PageModel> page);
  virtual ~ApiModule();
  ApiModule(const ApiModule&) = delete;
  ApiModule& operator=(const ApiModule&) = delete;

  // Whether web-page views (kind 3) may reach the module.
  virtual bool IsWebModule() const;
  // The names the module serves; the same list on every call.
  virtual QStringList GetApis() const = 0;
  // API name -> permission scope, for the names that need the user's consent.
  virtual QHash<QString, QString> GetScopes() const;
  // Runs one call. sync_result is null on the asynchronous road.
  virtual void Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) = 0;

  // The call's arguments: paramsString parsed; null when it is empty or not JSON.
  static nlohmann::json Params(const domain::VelTorBridgeModel& request);

 protected:
  // The page record of the view that owns the registry.
  const domain::PageModel& Page() const { return *page_; }
  const std::shared_ptr<domain::PageModel>& SharedPage() const { return page_; }

  // Delivers the result through the request's callbacks (nothing when it has none, or
  // when they have answered before).
  static void Answer(const domain::VelTorBridgeModel& request, const util::ApiResult& result);
  // Answers with a failure whose data is {"errMsg": reason}.
  static void Fail(const domain::VelTorBridgeModel& request, const QString& reason);

 private:
  std::shared_ptr<domain::PageModel> page_;
};

}  // namespace com::quandrel::veltor::service
