#pragma once

#include <QWebEngineUrlRequestInterceptor>
#include <map>
#include <memory>
#include <string>

#include "domain/page_model.h"

namespace com::quandrel::veltor::webview {

// A web-page view's own interceptor: the request for its own document (the page address,
// main frame) carries the extra headers of its record; sub-resources get none.
class DocumentHeaderInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  DocumentHeaderInterceptor(std::shared_ptr<domain::PageModel> page_model, QObject* parent);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // The extra headers of a web-page record: the members of the JSON object in its query
  // text, each text as it is and any other value as its compact JSON; none for other text.
  static std::map<std::string, std::string> BuildRequestHeaders(const domain::PageModel& page);

 private:
  std::shared_ptr<domain::PageModel> page_model_;
};

}  // namespace com::quandrel::veltor::webview
