/*
 * Stacks a bar over a content area and shows a browser view inside that area. No layout here holds
 * the view, so the constructor gives it a first size from the parent and resizeEvent refits it.
 * The address is resolved before the view is built, and the title label then follows a signal of
 * the view's client. A click on back is only passed on as OnBackButtonClick, so leaving the page
 * is up to the receiver.
 */
#include "widgets/veltor_privacy_guide_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include "app/path_util.h"
#include "domain/page_model.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::widgets {
namespace {

// A pressed button under the mouse matches both the hover and the pressed rule, which have equal
// weight, so the pressed one must stay last to show.
constexpr char kGuideBackStyle[] =
    "QPushButton{height:44;width:44;border-image: url(:/images/res/nav_back_default.png);} "
    "QPushButton:hover{ border-image: url(:/images/res/nav_back_hover.png);}"
    "QPushButton:pressed{ border-image: url(:/images/res/nav_back_click.png);} ";

}  // namespace

VeltorPrivacyGuideWidget::VeltorPrivacyGuideWidget(QWidget* parent, const QString& address)
    : QFrame(parent), main_layout_(new QVBoxLayout(this)), address_(address) {
  setObjectName(QStringLiteral("PrivacyGuideFrame"));
  setStyleSheet(QStringLiteral("background: #FFFFFF;"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  main_layout_->setContentsMargins(0, 0, 0, 0);
  main_layout_->setSpacing(0);
  main_layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* bar = new QHBoxLayout();
  bar->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  auto* back = new QPushButton(this);
  back->setObjectName(QStringLiteral("leavePrivacyGuide"));
  back->setFixedSize(44, 44);
  back->setStyleSheet(QString::fromLatin1(kGuideBackStyle));
  connect(back, &QPushButton::clicked, this, &VeltorPrivacyGuideWidget::OnBackButtonClick);
  title_label_ = new QLabel(this);
  // The text comes from the loaded page; as plain text, markup in a title shows as characters
  // instead of being rendered.
  title_label_->setTextFormat(Qt::PlainText);
  title_label_->setStyleSheet(QStringLiteral("color: #222; font-size: 18px;"));
  bar->addWidget(back);
  bar->addWidget(title_label_);
  main_layout_->addLayout(bar);
  content_ = new QWidget(this);
  content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  main_layout_->addWidget(content_);

  const domain::PageModel model(domain::NextViewId(), DocumentAddress(address), QString(), QString(), QString(),
                                domain::kPageBuiltIn);
  const QWidget* window = parent != nullptr ? parent : this;
  web_view_ = new webview::VelTorWebView(content_, model, window->width(), window->height() - 48);
  web_view_->show();
  connect(web_view_->client(), &webview::VelTorWebClient::TitleChanged, title_label_, &QLabel::setText);
}

VeltorPrivacyGuideWidget::~VeltorPrivacyGuideWidget() { qInfo() << "~VeltorPrivacyGuideWidget"; }

QString VeltorPrivacyGuideWidget::DocumentAddress(const QString& address) {
  if (!address.isEmpty()) return address;
  return QStringLiteral("file://") + util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/privacy_guide_page.html");
}

void VeltorPrivacyGuideWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The area's y is the height taken above it: at y 44 in a 600 high page the view gets 556. The
  // pointer turns null if the view is destroyed first.
  if (web_view_ != nullptr) web_view_->setFixedSize(width(), height() - content_->y());
}

webview::VelTorWebView* VeltorPrivacyGuideWidget::WebView() const { return web_view_.data(); }

}  // namespace com::quandrel::veltor::widgets
