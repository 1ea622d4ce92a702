/*
 * Shows an icon button above a wrapped caption and passes the button's click on as its own signal.
 * SetIcon puts either a scaled picture or a live svg view into the button. SetText measures the
 * caption with the label's real font, shortens it through FitCaption and then fixes the label's
 * size. A click first takes the focus away from the widget holding it, which hides a focused menu
 * before clicked is emitted.
 */
#include "widgets/vel_tor_vc_menu_button.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace com::quandrel::veltor::widgets {
namespace {

constexpr char kMenuButtonStyle[] =
    "QPushButton {    background-color: white;    border: none;    border-radius: 8px;    outline: none;}"
    "QPushButton:hover {    background-color: rgba(70, 89, 140, 0.10);}"
    "QPushButton:pressed {    background-color: rgba(70, 89, 140, 0.15);}";

// Only the width limits the wrapping; the height of 100000 is just large enough not to get in the
// way.
int WrappedHeight(const QFontMetrics& metrics, int width, const QString& text) {
  return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignHCenter, text)
      .height();
}

}  // namespace

VelTorVcMenuButton::VelTorVcMenuButton(QWidget* parent)
    : QWidget(parent), button_(new QPushButton(this)), caption_(new QLabel(this)), layout_(new QVBoxLayout(this)) {
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  setContentsMargins(0, 0, 0, 0);
  layout_->addStretch();
  button_->setFixedSize(48, 48);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setStyleSheet(QString::fromLatin1(kMenuButtonStyle));
  layout_->addWidget(button_, 0, Qt::AlignCenter);
  caption_->setFocusPolicy(Qt::NoFocus);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  caption_->setContentsMargins(0, 16, 0, 0);
  caption_->setStyleSheet(
      QStringLiteral("font-size: 10px; color: #666666;background-color: transparent;font-weight: normal;"));
  layout_->addWidget(caption_);
  setFocusPolicy(Qt::NoFocus);
  connect(button_, &QPushButton::clicked, this, &VelTorVcMenuButton::OnButtonClicked);
}

void VelTorVcMenuButton::OnButtonClicked() {
  // The menu hides when it loses the focus; the item takes it away before it reports.
  for (QWidget* widget = this; widget != nullptr; widget = widget->parentWidget()) {
    if (widget->hasFocus()) {
      widget->clearFocus();
      break;
    }
  }
  button_->update();
  emit clicked();
}

void VelTorVcMenuButton::SetIcon(const QString& path) {
  // A missing file leaves the button as it was.
  if (!QFileInfo(path).exists()) return;
  if (QImageReader(path).format() != "svg") {
    const QImage image(path);
    button_->setIcon(QPixmap::fromImage(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    // The svg is drawn by a view laid over the button rather than turned into a pixmap. The view
    // ignores mouse presses, so they still reach the button.
    auto* svg = new QSvgWidget(path, button_);
    svg->setFixedSize(32, 32);
    auto* inner = new QHBoxLayout(button_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(svg, 0, Qt::AlignCenter);
  }
  button_->setIconSize(QSize(32, 32));
}

// Tries ever shorter beginnings of the trimmed text, so the first that fits is the longest. With a
// font height of 12 and a line spacing of 13 the limit is 12 + 39 = 51. Only the height counts: a
// long word that cannot be broken is one line, however wide. If not even one character with the
// dots fits, the whole trimmed text comes back.
QString VelTorVcMenuButton::FitCaption(const QString& text, const QFontMetrics& metrics, int width) {
  const int limit = metrics.height() + 3 * metrics.lineSpacing();
  const QString trimmed = text.trimmed();
  if (WrappedHeight(metrics, width, trimmed) <= limit) return trimmed;
  for (int keep = trimmed.size() - 1; keep > 0; --keep) {
    if (trimmed.at(keep - 1).isHighSurrogate()) continue;  // never half a character
    const QString candidate = trimmed.left(keep) + QStringLiteral("...");
    if (WrappedHeight(metrics, width, candidate) <= limit) return candidate;
  }
  return trimmed;
}

void VelTorVcMenuButton::SetText(const QString& text) {
  caption_->setFixedWidth(button_->width());
  caption_->setWordWrap(true);
  caption_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // The style sheet's font size takes effect when the label is polished; without this call the
  // metrics could be those of the default font and the cut would fall in the wrong place.
  caption_->ensurePolished();
  const QFontMetrics metrics = caption_->fontMetrics();
  const int limit = metrics.height() + 3 * metrics.lineSpacing();
  const QString shown = FitCaption(text, metrics, caption_->width());
  caption_->setText(shown);
  caption_->setMinimumHeight(WrappedHeight(metrics, caption_->width(), shown) + 16);
  caption_->setFixedHeight(limit);
  caption_->adjustSize();
  adjustSize();
}

}  // namespace com::quandrel::veltor::widgets
