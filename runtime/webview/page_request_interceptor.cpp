/*
 * Handles each request of a view in two steps: a sub-frame load that a server redirected into the
 * runtime's schemes is blocked, and any other request gets the record's headers if it is for the
 * web-page document itself. BuildRequestHeaders makes those headers from the query text.
 */
#include "webview/page_request_interceptor.h"

#include "app/header_rules.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "webview/address_redirect.h"
#include "webview/page_url.h"
#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

PageRequestInterceptor::PageRequestInterceptor(std::shared_ptr<domain::PageModel> page_model,
                                               VelTorWebClient* client)
    : QWebEngineUrlRequestInterceptor(client), page_model_(std::move(page_model)), client_(client) {}

std::map<std::string, std::string> PageRequestInterceptor::BuildRequestHeaders(const domain::PageModel& page) {
  std::map<std::string, std::string> headers;
  if (page.query.isEmpty()) return headers;
  const nlohmann::json value = util::JsonUtil::Parse(page.query.toStdString());
  if (!value.is_object()) return headers;
  // One bad member drops the whole set, so the document is still requested, only without extra
  // headers.
  if (!service::HeaderRules::ObjectValid(value)) {
    VT_LOG(Warning) << "web page headers dropped: they would add lines of their own";
    return headers;
  }
  for (const auto& [name, member] : value.items()) {
    headers[name] = service::HeaderRules::ValueOf(member).toStdString();
  }
  return headers;
}

void PageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (IsServerRedirectOfFrame(info)) {
    VT_LOG(Warning) << "frame redirected into the applet's schemes refused:" << info.requestUrl().toString();
    info.block(true);
    return;
  }
  AddDocumentHeaders(info);
}

bool PageRequestInterceptor::IsServerRedirectOfFrame(const QWebEngineUrlRequestInfo& info) const {
  // The cheap tests come first: the client is asked only about a sub-frame bound for an applet
  // scheme, and AddressRedirect only when the engine does not call the load a redirect.
  if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeSubFrame) return false;
  const QUrl url = info.requestUrl();
  // The view saw a redirect of a frame into these schemes; a script's own change of address
  // is reported as a redirect from its first step on, a server's keeps the first step's type.
  if (!PageUrl::IsAppletScheme(url) || !client_->TakeFrameRedirect(url)) return false;
  if (info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect) return false;
  return !AddressRedirect::TakeRedirected(url);
}

void PageRequestInterceptor::AddDocumentHeaders(QWebEngineUrlRequestInfo& info) const {
  // Working on a copy means that the kind, query and path tested here belong to the same record
  // the headers are built from.
  const domain::PageModel page = *page_model_;
  if (page.kind != domain::kPageWebView || page.query.isEmpty()) return;
  if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
  // Whole addresses are compared, so a main-frame load of the same path with another query string
  // gets no headers.
  if (info.requestUrl() != PageUrl::Map(QUrl(page.path))) return;
  for (const auto& [name, value] : BuildRequestHeaders(page)) {
    info.setHttpHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
}

}  // namespace com::quandrel::veltor::webview
