/*
 * Builds the loading box as a flat button that takes no focus, with a GIF player above a title in
 * one column. The GIF's frames advance only between StartAnimation and StopAnimation, so code that
 * shows or hides the box has to pair those calls with it.
 */
#include "widgets/loading_frame.h"

#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

#include "widgets/modal_params.h"
#include "widgets/text_fit.h"

namespace com::quandrel::veltor::widgets::modal {

LoadingFrame::LoadingFrame(QWidget* parent)
    : QPushButton(parent), animation_label_(new QLabel(this)), title_label_(new QLabel(this)),
      movie_(new QMovie(QStringLiteral(":/images/res/toast_loading.gif"), QByteArray(), this)) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QStringLiteral("loadingFrame"));
  setGeometry(0, 0, 120, 120);
  setStyleSheet(QStringLiteral("QPushButton#loadingFrame{background-color: rgba(0,0,0,180);border-radius: 16px;}"));
  animation_label_->setFixedSize(40, 40);
  movie_->setScaledSize(QSize(40, 40));
  animation_label_->setMovie(movie_);
  TextFit::SetUpTitleLabel(title_label_, 96);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignCenter);
  // 24 px above, 40 px of animation and 12 px between leave 44 of the 120 px for the title; the
  // stretch takes what the title doesn't use.
  layout->addSpacing(24);
  layout->addWidget(animation_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(12);
  layout->addWidget(title_label_, 0, Qt::AlignHCenter | Qt::AlignTop);
  layout->addStretch();
}

void LoadingFrame::SetTitle(const LoadingParams& params) {
  title_label_->setWordWrap(false);
  // The style sheet's font is settled by polishing, so BreakOnce measures with the metrics the
  // title is drawn in.
  title_label_->ensurePolished();
  title_label_->setText(TextFit::BreakOnce(params.title, title_label_->fontMetrics(), title_label_->width()));
  TextFit::HoldLines(title_label_);
}

void LoadingFrame::StartAnimation() { movie_->start(); }

void LoadingFrame::StopAnimation() { movie_->stop(); }

}  // namespace com::quandrel::veltor::widgets::modal
