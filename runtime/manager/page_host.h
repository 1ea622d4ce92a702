#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::manager {

// What the map, location and media-choice handlers need of the page manager: the page views,
// a way to run a script in one of them, the built-in scripts, and the answers the built-in
// scripts send back through the service page, which the page manager hands on as these
// signals. The page manager implements it (or an adapter of it does).
class PageHost : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The view on top of the page stack; 0 when the stack is empty.
  virtual int64_t TopViewId() const = 0;
  // Whether the page manager holds a page view of that id.
  virtual bool HasView(int64_t view_id) const = 0;
  // Runs the script in the view's main frame; nothing happens when the view is gone.
  virtual void RunScript(int64_t view_id, const QString& script) = 0;

  // The address of the built-in scripts package as the views load it.
  virtual QString ScriptsBaseUrl() const;
  // A file of the built-in scripts package by its path under the base ("/map/iframe.js");
  // empty when it cannot be read.
  virtual QString LoadScript(const QString& path) const;

 signals:
  // The map page's answer: the compact JSON text of its result.
  void OnShowMapFinish(const QString& result);
  // A map component reports that it is in place.
  void OnInsertNativeMapFinish();
  // The media chooser's description of the chosen files (JSON text).
  void OnVideoInfoFinish(const QString& result);
};

}  // namespace com::quandrel::veltor::manager
