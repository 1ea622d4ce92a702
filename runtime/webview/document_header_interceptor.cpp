/*
 * Adds a web-page record's extra headers to the request that loads its document. interceptRequest
 * leaves each request alone that is not a main-frame load of the mapped page address, and sets on
 * the rest what BuildRequestHeaders parsed from the query text.
 */
#include "webview/document_header_interceptor.h"

#include "domain/json_util.h"
#include "webview/page_url.h"

namespace com::quandrel::veltor::webview {

DocumentHeaderInterceptor::DocumentHeaderInterceptor(std::shared_ptr<domain::PageModel> page_model, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), page_model_(std::move(page_model)) {}

std::map<std::string, std::string> DocumentHeaderInterceptor::BuildRequestHeaders(const domain::PageModel& page) {
  std::map<std::string, std::string> headers;
  if (page.query.isEmpty()) return headers;
  const nlohmann::json value = util::JsonUtil::Parse(page.query.toStdString());
  if (!value.is_object()) return headers;
  for (const auto& [name, member] : value.items()) {
    // With {"a":"x","b":1} this gives x and 1; dumping the text too would leave JSON quotes in the
    // header.
    headers[name] = member.is_string() ? member.get<std::string>() : util::JsonUtil::DumpStd(member);
  }
  return headers;
}

void DocumentHeaderInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const domain::PageModel page = *page_model_;
  if (page.query.isEmpty() || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
  if (info.requestUrl() != PageUrl::Map(QUrl(page.path))) return;
  for (const auto& [name, value] : BuildRequestHeaders(page)) {
    info.setHttpHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
}

}  // namespace com::quandrel::veltor::webview
