/*
 * Stores each applet's information as raw JSON text in one SQL row and parses it again on every
 * read, so a field the parser learns later can be read from rows already stored.
 */
#include "storage/applet_info_repository.h"

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/sql_statement.h"

namespace com::quandrel::veltor::service {

namespace {
namespace json_util = util::JsonUtil;
}  // namespace

domain::Applet AppletInfoRepository::GetModel(const QString& app_id) {
  domain::Applet applet;
  SqlStatement select("select app_id, app_info from applet_info where app_id = ?", kErrorOnly);
  // A query starts before its first row, so next() must succeed before value() is read; a failed
  // statement and an absent row both leave the default record.
  if (select.Exec({app_id}) && select.Query().next()) {
    const nlohmann::json info = json_util::Parse(select.Query().value(1).toString().toStdString());
    domain::Applet::FromJson(info, applet);
    VT_LOG(Debug).noquote() << "DB AppletInfo GetModel hashcode:" << applet.hashcode;
  }
  return applet;
}

void AppletInfoRepository::UpsertModel(const QString& applet_info) {
  const nlohmann::json info = json_util::Parse(applet_info.toStdString());
  // The id sits inside "data" but the hash at the top level:
  // {"hashcode":"h1","data":{"appId":"a1"}} gives the row ("a1", whole text).
  const QString app_id = json_util::GetString(json_util::GetValue(info, "data"), "appId");
  const QString hashcode = json_util::GetString(info, "hashcode");
  if (SqlStatement("INSERT OR REPLACE INTO applet_info VALUES (?, ?)", kErrorOnly)
          .Exec({app_id, applet_info})) {
    VT_LOG(Debug).noquote() << "DB AppletInfo UpsertModel hashcode:" << hashcode;
  }
}

void AppletInfoRepository::Delete(const QString& app_id) {
  if (SqlStatement("delete from applet_info where app_id = ?", kErrorOnly).Exec({app_id})) {
    VT_LOG(Debug).noquote() << "DB AppletInfo Delete appid:" << app_id;
  }
}

}  // namespace com::quandrel::veltor::service
