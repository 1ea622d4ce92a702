/*
 * Reads where a web-page applet's entry page lies and builds its address. Text that does not parse
 * becomes null JSON, from which each getter returns its fallback.
 */
#include "domain/web_page_project.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::domain {

namespace JsonUtil = util::JsonUtil;

WebPageProject WebPageProject::FromJsonText(const std::string& text) {
  const nlohmann::json project = JsonUtil::Parse(text);
  WebPageProject read;
  read.root = JsonUtil::GetQString(project, "miniprogramRoot");
  read.entryFile = JsonUtil::GetQString(project, "entryFile", "index.html");
  read.queryParams = JsonUtil::GetQString(project, "queryParams");
  return read;
}

// With root "app", the default entry file and start_params "a=1", the result is origin +
// "/app/index.html?a=1". The two queries are never merged.
QString WebPageProject::EntryUrl(const QString& origin, const QString& start_params) const {
  QString url = origin + QLatin1Char('/') + (root.isEmpty() ? QString() : root + QLatin1Char('/')) + entryFile;
  if (!start_params.isEmpty()) {
    url += QLatin1Char('?') + start_params;
  } else if (!queryParams.isEmpty()) {
    url += QLatin1Char('?') + queryParams;
  }
  return url;
}

}  // namespace com::quandrel::veltor::domain
