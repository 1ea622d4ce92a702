/*
 * Hosts a web page for feedback under a title bar with a back button. The address comes from the
 * configuration or the bundled page, and the web client reports back the title and whether its
 * history can go back. The language script runs after each document load and again when the
 * application's language changes. Back first walks the page's own history and only then emits
 * OnBackButtonClick. On destruction the web view goes through PageUnloader rather than simply
 * dying as a child.
 */
#include "widgets/veltor_feedback_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include "app/path_util.h"
#include "app/script_literal.h"
#include "app/veltor_service.h"
#include "domain/page_model.h"
#include "webview/veltor_web_view.h"
#include "widgets/elided_label.h"
#include "widgets/page_unloader.h"

namespace com::quandrel::veltor::widgets {
namespace {

constexpr char kBuiltInPage[] = "scripts/__veltor_scripts__/feedback_page/index.html";
constexpr char kBackStyle[] =
    "QPushButton { border-image: url(:/images/res/miniapps_back_normal.png); border: none; } "
    "QPushButton:hover { border-image: url(:/images/res/miniapps_back_hover.png); } "
    "QPushButton:pressed { border-image: url(:/images/res/miniapps_back_pressed.png); }";

}  // namespace

VeltorFeedbackWidget::VeltorFeedbackWidget(QWidget* parent) : QWidget(parent) {
  // Registers the pointer type under its full name, the class name with '*' appended, so that it
  // can be found by that name.
  qRegisterMetaType<VeltorFeedbackWidget*>(
      (QByteArray(staticMetaObject.className()) + '*').constData());
  setObjectName(QStringLiteral("FeedbackFrame"));
  setStyleSheet(QStringLiteral("background: #FFFFFF;"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("title"));
  bar->setFixedHeight(44);
  auto* bar_layout = new QHBoxLayout(bar);
  bar_layout->setContentsMargins(10, 0, 10, 0);
  back_button_ = new QPushButton(bar);
  back_button_->setObjectName(QStringLiteral("feedbackBackButton"));
  back_button_->setFocusPolicy(Qt::NoFocus);
  back_button_->setFixedSize(44, 44);
  back_button_->setStyleSheet(QString::fromLatin1(kBackStyle));
  title_label_ = new ElidedLabel(bar);
  title_label_->setObjectName(QStringLiteral("feedbackPageTitle"));
  title_label_->setStyleSheet(QStringLiteral("color: #222; font-size: 18px;"));
  title_label_->setAlignment(Qt::AlignCenter);
  bar_layout->addWidget(back_button_);
  bar_layout->addWidget(title_label_, 1, Qt::AlignCenter);
  bar_layout->addStretch();
  connect(back_button_, &QPushButton::clicked, this, &VeltorFeedbackWidget::OnBackClicked);

  container_ = new QWidget(this);
  container_->setObjectName(QStringLiteral("container"));
  container_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(bar);
  layout->addWidget(container_);

  const domain::PageModel model(domain::NextViewId(), Address(), QString(), QString(), QString(),
                                domain::kPageBuiltIn);
  // This page has no useful size yet, so the view starts with the window's size less the 44 pixels
  // of the bar. That number must follow the bar's fixed height. Without a parent the page's own
  // size is used.
  const QWidget* window = parent != nullptr ? parent->window() : this;
  web_view_ = new webview::VelTorWebView(container_, model, window->width(), window->height() - 44);
  web_view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  web_view_->show();
  // Remembers the last reported history state, which OnBackClicked reads.
  connect(web_view_->client(), &webview::VelTorWebClient::LoadingStateChange, this,
          [this](bool can_go_back) { can_go_back_ = can_go_back; });
  connect(web_view_->client(), &webview::VelTorWebClient::TitleChanged, title_label_, &ElidedLabel::SetFullText);
  // Variables set on a page's window vanish with the document, so each newly loaded one needs the
  // script again.
  connect(web_view_, &webview::VelTorWebView::DOMContentLoaded, this, &VeltorFeedbackWidget::RunLanguageScript);
}

VeltorFeedbackWidget::~VeltorFeedbackWidget() {
  qInfo() << "~VeltorFeedbackWidget";
  // The view may already be gone, in which case there is nothing to unload.
  if (web_view_ == nullptr) return;
  webview::VelTorWebView* view = web_view_;
  PageUnloader::Unload(view);
  // Detached above; a view the unloader left in place goes with this page.
  if (view->parent() == nullptr) view->deleteLater();
}

QString VeltorFeedbackWidget::Address() {
  const QString custom = service::VelTorService::GetInstance().GetConfig().GetCustomFeedbackPage();
  if (!custom.isEmpty()) return custom;
  return QStringLiteral("file://") + util::PathUtil::ResourcesDir(QLatin1String(kBuiltInPage));
}

QString VeltorFeedbackWidget::LanguageScript() {
  const char* context = staticMetaObject.className();
  // "global" is the disambiguation argument of translate, not a fallback: without a translation
  // the result is the word "language" itself.
  const QString language = QCoreApplication::translate(context, "language", "global");
  const QString texts = QCoreApplication::translate(context, "webview");
  // The values are stored before the function is called, so that the function finds them. If the
  // page has not defined it yet, the call is skipped and the values stay on the window for later.
  return QStringLiteral("window.__veltor_language__ = %1;window.__veltor_language_data__ = %2;"
                        "if (typeof window.__velchor_set_language__ === 'function') window.__velchor_set_language__();")
      .arg(util::ScriptLiteral::Text(language), util::ScriptLiteral::JsonText(texts));
}

void VeltorFeedbackWidget::RunLanguageScript() {
  if (web_view_ != nullptr && web_view_->client() != nullptr) web_view_->client()->ExecuteJS(LanguageScript());
}

// While the history can go back, a click moves one step within the web page and the signal is held
// back; it is emitted once no step remains or the view is gone.
void VeltorFeedbackWidget::OnBackClicked() {
  if (can_go_back_ && web_view_ != nullptr && web_view_->client() != nullptr) {
    web_view_->client()->GoBack();
    return;
  }
  emit OnBackButtonClick();
}

void VeltorFeedbackWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The view sits in the container without a layout, so its size must be passed on by hand. An
  // unloaded view is left alone.
  if (web_view_ != nullptr && !web_view_->unloaded_) web_view_->resize(container_->size());
}

void VeltorFeedbackWidget::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

void VeltorFeedbackWidget::changeEvent(QEvent* event) {
  // Sends the new texts to the loaded page, which can switch language without a reload.
  if (event->type() == QEvent::LanguageChange) RunLanguageScript();
  QWidget::changeEvent(event);
}

webview::VelTorWebView* VeltorFeedbackWidget::WebView() const { return web_view_.data(); }

}  // namespace com::quandrel::veltor::widgets
