/*
 * Stacks page views under a navigation bar and draws the loading line over them. OnViewChanged is
 * the entry point when a view comes to the front: it subscribes to that view's progress once and
 * then sets the line from the progress stored on the view. The line lies outside the layout, so
 * its geometry is changed only by hand or by the animation.
 */
#include "widgets/vel_page_widget.h"

#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "webview/veltor_web_view.h"
#include "widgets/chrome_meta_types.h"
#include "widgets/vel_navigation_bar_widget.h"

namespace com::quandrel::veltor::widgets {
namespace {

constexpr char kFollowed[] = "loadingProgressFollowed";

}  // namespace

VelPageWidget::VelPageWidget(QWidget* parent)
    : QWidget(nullptr), navigation_bar_(new VelNavigationBarWidget(parent)), stack_(new QStackedWidget(parent)),
      loading_line_(nullptr) {
  RegisterChromeMetaTypes();
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  navigation_bar_->hide();
  stack_->setMouseTracking(true);
  stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The layout inside a QStackedWidget is a QStackedLayout, which is what makes this cast valid.
  static_cast<QStackedLayout*>(stack_->layout())->setStackingMode(QStackedLayout::StackAll);
  layout->addWidget(navigation_bar_);
  layout->addWidget(stack_);
  loading_line_ = new QWidget(this);
  loading_line_->setObjectName(QStringLiteral("loadingLine"));
  loading_line_->setAttribute(Qt::WA_StyledBackground);
  loading_line_->setStyleSheet(QStringLiteral("background: rgb(68, 193, 101);"));
  loading_line_->setGeometry(0, 0, 0, 2);
  loading_line_->hide();
}

// May be called again: the unique connection keeps a repeated call from forwarding each
// notification twice.
void VelPageWidget::InitNavigationBar() {
  navigation_bar_->Init();
  connect(navigation_bar_, &VelNavigationBarWidget::SubWidgetNotify, this, &VelPageWidget::SubWidgetNotify,
          Qt::UniqueConnection);
}

void VelPageWidget::OnViewChanged(webview::VelTorWebView* view) {
  if (view == nullptr) return;
  if (view->page_model_->kind == domain::kPageWebView) {
    // One connection per view, however often the view comes to the front.
    if (!view->property(kFollowed).toBool()) {
      // Qt::UniqueConnection does not work with lambdas, hence the property on the view as a
      // marker. Progress of a view that is not current is dropped here; the stored value is
      // applied when that view comes to the front.
      connect(view, &webview::VelTorWebView::LoadingProgress, this, [this, view](double progress) {
        if (stack_->currentWidget() == view) SetLoadingProgress(progress);
      });
      view->setProperty(kFollowed, true);
    }
    SetLoadingProgress(view->loading_progress_);
    return;
  }
  HideLoadingLine();
}

// Stops the animation first, as a running one would write its own geometry over the reset. Width 0
// lets the next load grow from the left edge again.
void VelPageWidget::HideLoadingLine() {
  if (animation_ != nullptr) animation_->stop();
  loading_line_->hide();
  loading_line_->setGeometry(0, 0, 0, 2);
}

// Progress at or outside the ends 0 and 1 hides the line. Otherwise it glides from its present
// width to the new one: at 0.5 in a 400 px column the end rectangle is 200 px wide.
void VelPageWidget::SetLoadingProgress(double progress) {
  if (progress <= 0 || progress >= 1) {
    HideLoadingLine();
    return;
  }
  loading_line_->show();
  loading_line_->raise();
  if (animation_ != nullptr) animation_->stop();
  animation_ = new QPropertyAnimation(loading_line_, "geometry", this);
  animation_->setDuration(50);
  animation_->setStartValue(loading_line_->geometry());
  animation_->setEndValue(QRect(0, 0, static_cast<int>(width() * progress), 2));
  animation_->setEasingCurve(QEasingCurve::Linear);
  // The animation deletes itself once stopped, and the QPointer then turns null, so the checks on
  // animation_ never meet a dangling pointer.
  animation_->start(QAbstractAnimation::DeleteWhenStopped);
}

// The removed view stays a child of the stack, so it is destroyed with the stack unless it is
// given another parent.
void VelPageWidget::RemovePage(webview::VelTorWebView* view) {
  if (view != nullptr) stack_->removeWidget(view);
}

// Takes views from the front and steps over `keep`: [A, keep, B] loses A, then B at index 1. If
// `keep` is not in the stack, the last view remains.
void VelPageWidget::RemoveOtherPages(webview::VelTorWebView* keep) {
  if (keep == nullptr || stack_->count() < 2) return;
  while (stack_->count() > 1) {
    QWidget* first = stack_->widget(0);
    stack_->removeWidget(first == keep ? stack_->widget(1) : first);
  }
}

// With a single page that is `view` itself, widget(1) is null and the current page stays.
void VelPageWidget::ShowOtherPage(webview::VelTorWebView* view) {
  QWidget* target = stack_->widget(0) == view ? stack_->widget(1) : stack_->widget(0);
  if (target != nullptr) stack_->setCurrentWidget(target);
}

}  // namespace com::quandrel::veltor::widgets
