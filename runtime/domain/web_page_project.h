#pragma once

#include <QString>
#include <string>

namespace com::quandrel::veltor::domain {

// The project configuration of a web-page applet ("vide.project.config.json"): where its
// entry page lies under the web-page origin.
struct WebPageProject {
  QString root;                                      // "miniprogramRoot"; empty: the origin itself
  QString entryFile = QStringLiteral("index.html");  // "entryFile"
  QString queryParams;                               // "queryParams"

  // Reads the text with the tolerant getters; anything missing or mistyped keeps its default.
  static WebPageProject FromJsonText(const std::string& text);
  // The entry page's address under `origin`, with the start's query (`start_params`) or,
  // when the start has none, the project's own.
  QString EntryUrl(const QString& origin, const QString& start_params) const;
};

}  // namespace com::quandrel::veltor::domain
