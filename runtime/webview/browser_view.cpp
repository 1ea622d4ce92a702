/*
 * Overrides the engine widget's event handlers so that a context menu request ends here, while
 * drags and drops are left ignored for the parent widgets.
 */
#include "webview/browser_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace com::quandrel::veltor::webview {

void BrowserView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void BrowserView::dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }

void BrowserView::dragMoveEvent(QDragMoveEvent* event) { event->ignore(); }

void BrowserView::dropEvent(QDropEvent* event) { event->ignore(); }

}  // namespace com::quandrel::veltor::webview
