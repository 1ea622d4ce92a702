#pragma once

#include <QWebEngineUrlRequestInterceptor>
#include <map>
#include <memory>
#include <string>

#include "domain/page_model.h"

namespace com::quandrel::veltor::webview {

class VelTorWebClient;

// A view's own request interceptor. A frame that a server redirects into the runtime's own
// schemes is stopped (the view marks such frame loads, see VelTorWebClient::TakeFrameRedirect;
// the engine reports a server's redirect with the load's first navigation type, its own
// redirects are told apart by AddressRedirect). For a web-page view, the request for its own
// document (the page address, main frame) carries the extra headers of its record;
// sub-resources get none.
class PageRequestInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  PageRequestInterceptor(std::shared_ptr<domain::PageModel> page_model, VelTorWebClient* client);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // The extra headers of a web-page record: the members of the JSON object in its query
  // text, each text as it is and any other value as its compact JSON; none for other text,
  // and none when a member would add lines of its own (HeaderRules): the engine refuses to
  // send such a request at all.
  static std::map<std::string, std::string> BuildRequestHeaders(const domain::PageModel& page);

 private:
  bool IsServerRedirectOfFrame(const QWebEngineUrlRequestInfo& info) const;
  void AddDocumentHeaders(QWebEngineUrlRequestInfo& info) const;

  std::shared_ptr<domain::PageModel> page_model_;
  VelTorWebClient* client_;
};

}  // namespace com::quandrel::veltor::webview
