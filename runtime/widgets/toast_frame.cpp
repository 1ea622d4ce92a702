/*
 * Shows one short message box and reconfigures it for each new message. SetParams resets the box
 * to 120 x 120, picks the picture, lays out the title and places the box last, since LayOutTitle
 * can change its size. One QMovie plays both the bundled pictures and the applet's own. On timeout
 * the box stops the movie and calls the close callback; it does not hide itself.
 */
#include "widgets/toast_frame.h"

#include <QBuffer>
#include <QLabel>
#include <QMovie>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/virtual_path.h"
#include "widgets/modal_params.h"
#include "widgets/text_fit.h"

namespace com::quandrel::veltor::widgets::modal {
namespace {

constexpr char kBoxStyle[] = "QPushButton#toastFrame{background-color: rgba(0,0,0,180);border-radius: 16px;}";
// The radius of 24 is half the 48 px minimum height of a one-line text, which gives round ends.
constexpr char kTextOnlyStyle[] = "QPushButton#toastFrame{background-color: rgba(0,0,0,180);border-radius: 24px;}";
constexpr int kIconTitleWidth = 96;
constexpr int kTextMinWidth = 102;
constexpr int kTextMaxWidth = 202;

}  // namespace

ToastFrame::ToastFrame(QWidget* parent)
    : QPushButton(parent), top_spacer_(new QSpacerItem(1, 24, QSizePolicy::Fixed, QSizePolicy::Fixed)),
      icon_label_(new QLabel(this)), movie_(new QMovie(this)), image_data_(new QBuffer(this)),
      title_label_(new QLabel(this)) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QStringLiteral("toastFrame"));
  resize(120, 120);
  setIcon(QIcon());
  icon_label_->setFixedSize(40, 40);
  icon_label_->setAlignment(Qt::AlignCenter);
  movie_->setScaledSize(QSize(40, 40));
  icon_label_->setMovie(movie_);
  TextFit::SetUpTitleLabel(title_label_, kIconTitleWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignCenter);
  layout->addItem(top_spacer_);
  layout->addWidget(icon_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(12);
  layout->addWidget(title_label_, 0, Qt::AlignHCenter | Qt::AlignTop);
  layout->addStretch();
}

void ToastFrame::SetParams(const ToastParams& params) {
  // A timer left from the previous toast would close the new one early.
  StopTimer();
  setFixedSize(120, 120);
  setStyleSheet(QString::fromLatin1(kBoxStyle));
  title_label_->setFixedSize(kIconTitleWidth, 36);
  icon_label_->hide();
  SetIcon(params);
  title_label_->setVisible(!params.title.isEmpty());
  LayOutTitle(params);
  // QSpacerItem::changeSize, used in SetIcon, takes effect only after the layout is invalidated.
  layout()->invalidate();
  if (params.duration >= 0) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { OnTimeout(); });
    timer_->start(params.duration);
  }
  Place();
}

void ToastFrame::SetIcon(const ToastParams& params) {
  movie_->stop();
  QString file;
  // An image wins over the icon name. Any name other than "loading" and "none" goes into the file
  // name: "success" gives toast_success.png.
  if (!params.image.isEmpty()) {
    SetImage(params.image);
  } else if (params.icon == QLatin1String("loading")) {
    file = QStringLiteral(":/images/res/toast_loading.gif");
  } else if (params.icon != QLatin1String("none")) {
    file = QStringLiteral(":/images/res/toast_%1.png").arg(params.icon);
  }
  if (params.image.isEmpty() && params.icon == QLatin1String("none")) {
    setStyleSheet(QString::fromLatin1(kTextOnlyStyle));
    top_spacer_->changeSize(1, 2, QSizePolicy::Fixed, QSizePolicy::Fixed);
    return;
  }
  if (params.image.isEmpty()) movie_->setFileName(file);
  movie_->setScaledSize(QSize(40, 40));
  icon_label_->show();
  movie_->start();
  top_spacer_->changeSize(1, 24, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToastFrame::SetImage(const QString& image) {
  // The applet's own picture: a "velfile://" path of its usr, tmp or store folder, read
  // without following links. Anything else shows no picture.
  QByteArray bytes;
  const QString local = util::VirtualPath::ToLocal(image, util::VirtualPath::kReadable);
  if (local.isEmpty() || !util::VirtualPath::ReadLocal(local, &bytes)) bytes.clear();
  movie_->setFileName(QString());
  // QBuffer refuses setData while open. QMovie does not own its device, so the buffer has to live
  // and stay open as long as the movie reads it.
  image_data_->close();
  image_data_->setData(bytes);
  image_data_->open(QIODevice::ReadOnly);
  movie_->setDevice(image_data_);
}

void ToastFrame::LayOutTitle(const ToastParams& params) {
  // Polishing applies the 14 px font of the style sheet before the text is measured.
  title_label_->ensurePolished();
  const QFontMetrics metrics = title_label_->fontMetrics();
  if (params.icon != QLatin1String("none")) {
    const int width = metrics.horizontalAdvance(params.title);
    QString text = params.title;
    if (width > 2 * kIconTitleWidth) text = metrics.elidedText(text, Qt::ElideRight, 2 * kIconTitleWidth);
    title_label_->setText(TextFit::BreakOnce(text, metrics, kIconTitleWidth));
    return;
  }
  title_label_->setWordWrap(false);
  title_label_->setMinimumSize(0, 0);
  title_label_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  title_label_->setText(params.title);
  const int preferred = title_label_->sizeHint().width();
  // A preferred width of 60 gives a label of 102 in a box of 150 x 48; 300 gives 202 in 250 x 68
  // when the text breaks into two lines. The box grows in height if the label's hint is taller.
  const int label_width = std::clamp(preferred, kTextMinWidth, kTextMaxWidth);
  int min_height = 48;
  if (preferred > kTextMaxWidth) {
    int lines = 1;
    title_label_->setText(TextFit::TwoLines(params.title, metrics, kTextMaxWidth, &lines));
    if (lines == 2) min_height = 68;
  }
  const QSize hint = title_label_->sizeHint();
  title_label_->setFixedSize(label_width, hint.height());
  setFixedSize(std::max(hint.width(), std::min(label_width, kTextMaxWidth) + 48), std::max(hint.height(), min_height));
}

void ToastFrame::Place() {
  if (parentWidget() == nullptr) return;
  // With a parent 600 high and a box of 120, free is 480 and y is 240 - 48 = 192.
  const int free = parentWidget()->height() - height();
  move((parentWidget()->width() - width()) / 2, free / 2 - free / 10);
}

void ToastFrame::StopTimer() {
  if (timer_ == nullptr) return;
  timer_->stop();
  // OnTimeout gets here from the timer's own signal, so the timer must not be deleted on the spot.
  timer_->deleteLater();
  timer_ = nullptr;
}

void ToastFrame::OnTimeout() {
  // The old timer goes before the callback runs, so a callback that calls SetParams keeps the
  // timer it starts.
  StopTimer();
  StopAnimation();
  if (close_callback_) close_callback_();
}

void ToastFrame::StartAnimation() {
  // isVisibleTo ignores whether the toast itself is shown yet; a text-only toast, whose icon
  // SetParams hid, starts no movie.
  if (icon_label_->isVisibleTo(this)) movie_->start();
}

void ToastFrame::StopAnimation() { movie_->stop(); }

}  // namespace com::quandrel::veltor::widgets::modal
