// Applet search and the applet list of a store.
#include <QNetworkReply>

#include "api/veltor_open_api.h"
#include "domain/json_util.h"
#include "domain/log_category.h"

namespace com::quandrel::veltor::api {

namespace JsonUtil = util::JsonUtil;

namespace {

// The reply's "data" when its "errcode" is "ok" in any letter case.
bool OkData(const QByteArray& body, VeltorOpenApi::Json* data, QString* errcode) {
  // Both outputs are written whatever the outcome, so a caller must look at the return value
  // before it uses data. On false, errcode still holds what was read from the reply, which
  // GetAppletList passes on as its error.
  const auto json = JsonUtil::Parse(body.toStdString());
  *data = JsonUtil::GetValue(json, "data");
  *errcode = JsonUtil::GetQString(json, "errcode");
  return errcode->toLower() == QLatin1String("ok");
}

}  // namespace

// The callback gets null both for a network error and for a refused search, so it cannot tell the
// two apart. It is called without a check and must not be empty.
void VeltorOpenApi::SearchApp(const QString& search_text, JsonCallback callback) {
  const auto params = StampParams({{"searchText", search_text}});
  OnReplyFinished(SignedGet(ApiUrl("/runtime/search/app"), params), [callback](QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) {
      callback(nullptr);
      VT_LOG(Error).noquote() << "OpenApi::SearchApp error: " << reply->errorString();
      return;
    }
    const QByteArray body = ReadBody(reply);
    VT_LOG(Trace).noquote() << "OpenApi::SearchApp:" << QString::fromUtf8(body);
    Json data;
    QString errcode;
    callback(OkData(body, &data, &errcode) ? data : Json(nullptr));
  });
}

void VeltorOpenApi::GetAppletList(const AppletListParams& query, JsonCallback callback) {
  // The path starts with a slash, so the domain must bring its scheme and no slash at its end.
  const QUrl url((query.domain + "/api/v1/zeb/runtime/sdk/mini-apps/list").trimmed(), QUrl::TolerantMode);
  // Parameters are text pairs, so numbers and flags are spelled out: page 2 goes out as "2" and a
  // set flag as "true".
  const auto params = StampParams({{"appClass", query.appClass},
                                   {"appStatus", QString::number(query.appStatus)},
                                   {"isForbiddden", query.containForbidden ? "true" : "false"},
                                   {"pageNo", QString::number(query.pageNo)},
                                   {"pageSize", QString::number(query.pageSize)}});
  // The caller's own key and secret go with this request alone.
  const RequestOverrides overrides{{"appkey", query.appKey}, {"secret", query.secret}};
  OnReplyFinished(SignedGet(url, params, overrides), [callback](QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) {
      // Failures arrive as an object with an "error" text, unlike the null of SearchApp: here the
      // network's message, further down the reply's errcode.
      callback(Json{{"error", reply->errorString().toStdString()}});
      VT_LOG(Error).noquote() << "OpenApi::GetAppletList error: " << reply->errorString();
      return;
    }
    const QByteArray body = ReadBody(reply);
    VT_LOG(Debug).noquote() << "OpenApi::GetAppletList:" << QString::fromUtf8(body);
    Json data;
    QString errcode;
    callback(OkData(body, &data, &errcode) ? data : Json{{"error", errcode.toStdString()}});
  });
}

}  // namespace com::quandrel::veltor::api
