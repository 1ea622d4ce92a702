#pragma once

#include <QWebEngineView>

namespace com::quandrel::veltor::webview {

// The engine widget inside a VelTorWebView: shows no context menu and refuses every drag.
class BrowserView : public QWebEngineView {
  Q_OBJECT

 public:
  explicit BrowserView(QWidget* parent) : QWebEngineView(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace com::quandrel::veltor::webview
