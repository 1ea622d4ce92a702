#include "widgets/loading_page.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "storage/app_pkg_manager.h"
#include "widgets/elided_label.h"
#include "widgets/loading_dots_label.h"
#include "widgets/rounded_logo.h"

namespace com::quandrel::veltor::widgets {

LoadingPage::LoadingPage(QWidget* parent)
    : QWidget(parent), frame_(new QFrame(this)), top_label_(new QLabel(frame_)), bottom_label_(new QLabel(frame_)),
      info_block_(new QWidget(frame_)), logo_label_(new QLabel(info_block_)), title_label_(new ElidedLabel(info_block_)),
      dots_label_(new LoadingDotsLabel(frame_)) {
  hide();
  frame_->setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
  frame_->setContentsMargins(0, 0, 0, 0);
  top_label_->setFixedHeight(200);

  auto* info_layout = new QVBoxLayout(info_block_);
  info_layout->setSpacing(0);
  // A long name ends in an ellipsis short of the page's edges; it never widens the window.
  info_layout->setContentsMargins(kNameMargin, 0, kNameMargin, 0);
  logo_label_->setObjectName(QStringLiteral("logo"));
  logo_label_->setFixedHeight(kLogoHeight);
  logo_label_->setAlignment(Qt::AlignCenter);
  title_label_->setFixedHeight(kTitleHeight);
  title_label_->setObjectName(QStringLiteral("title"));
  title_label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title_label_->setStyleSheet(
      QStringLiteral("QLabel#title{font-size: 18px;margin-top: 14px;text-align: center;color: #222222;}"));
  title_label_->hide();
  info_layout->addWidget(logo_label_, 0, Qt::AlignHCenter);
  info_layout->addWidget(title_label_, 0, Qt::AlignHCenter);
  info_block_->setFixedHeight(kLogoHeight + kTitleHeight);

  dots_label_->setObjectName(QStringLiteral("loadingDots"));
  dots_label_->setFixedSize(34, 32);

  auto* frame_layout = new QVBoxLayout(frame_);
  frame_layout->setSpacing(0);
  frame_layout->setContentsMargins(0, 0, 0, 0);
  frame_layout->addWidget(top_label_);
  frame_layout->addWidget(info_block_);
  frame_layout->addWidget(dots_label_, 0, Qt::AlignHCenter);
  frame_layout->addWidget(bottom_label_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(frame_);
}

void LoadingPage::SetLogo(const QString& path) {
  if (path.isEmpty()) return;
  QPixmap source;
  if (!manager::AppPkgManager::GetInstance().ReadFile(path.toStdString(), &source, true)) {
    source.load(QStringLiteral(":/images/res/default_avatar.png"));
  }
  logo_label_->setPixmap(RoundedLogo::Outlined(source.toImage(), kLogoHeight, 12, logo_label_->devicePixelRatioF()));
}

void LoadingPage::SetTitle(const QString& name) {
  if (name.isEmpty()) return;
  title_label_->SetFullText(name);
  // 36 px hold the name below its 14-px margin in the fonts the page was drawn for; a font
  // whose lines are taller (the fallback for Chinese text here) gets the room its line needs
  // instead of having its lower half cut off.
  title_label_->ensurePolished();
  title_label_->setFixedHeight(std::max(kTitleHeight, title_label_->sizeHint().height()));
  info_block_->setFixedHeight(kLogoHeight + title_label_->height());
  title_label_->show();
}

void LoadingPage::ShowWithoutInfo() {
  info_block_->hide();
  show();
}

void LoadingPage::HidePage() { hide(); }

}  // namespace com::quandrel::veltor::widgets
