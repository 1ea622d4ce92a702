/*
 * Builds a fixed-size panel with the applet's logo, name and description, plus a link that opens
 * the third-party notices in a modal dialog. The contents are read once, in the constructor, so
 * the applet's data has to be loaded before the panel is made. Showing and hiding the panel
 * engages and releases key_hold_, and both the close button and Escape go through Close, which
 * hides the panel and emits closed.
 */
#include "widgets/vel_tor_vc_about.h"

#include <QDialog>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSvgWidget>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include "app/path_util.h"
#include "app/veltor_service.h"
#include "widgets/device_pixmap.h"
#include "widgets/key_hold.h"

namespace com::quandrel::veltor::widgets {
namespace {

// Has to fit the card: 292 px less two 12 px margins leaves 268, and less the column's two 16 px
// margins leaves 236.
constexpr int kTextWidth = 232;

QLabel* TextLabel(QWidget* parent, const QString& text, const char* style) {
  auto* label = new QLabel(parent);
  // The name and description come from the applet, and plain text shows markup in them literally.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setContentsMargins(0, 0, 0, 0);
  label->setAlignment(Qt::AlignCenter);
  // With the width fixed, a long text wraps and grows downwards instead of widening the card.
  label->setWordWrap(true);
  label->setFixedWidth(kTextWidth);
  label->setStyleSheet(QString::fromLatin1(style));
  return label;
}

QWidget* Logo(QWidget* parent) {
  const QString path = util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png");
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("aboutLogo"));
  label->setFixedSize(64, 64);
  label->setContentsMargins(0, 0, 0, 0);
  label->setAlignment(Qt::AlignCenter);
  const QImage logo(path);
  // Without a readable logo.png the label stays empty but keeps its 64 px square, so the rows
  // below do not move up.
  if (!logo.isNull()) label->setPixmap(DevicePixmap::Fit(logo, 64, label->devicePixelRatioF()));
  return label;
}

}  // namespace

VelTorVcAbout::VelTorVcAbout(QWidget* parent) : QWidget(parent), key_hold_(new KeyHold(this, true)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setFixedSize(292, 300);
  setFocusPolicy(Qt::NoFocus);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, 50));
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 2);
  setGraphicsEffect(shadow);
  // Leaves a 12 px band around the card, equal to the blur radius, in which the shadow can be
  // drawn. The translucent background keeps that band see-through.
  setContentsMargins(12, 12, 12, 12);

  auto* outer = new QVBoxLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* section = new QWidget(this);
  section->setObjectName(QStringLiteral("section"));
  section->setAttribute(Qt::WA_StyledBackground);
  // The selector names the section, so the border and rounded corners do not spread to the widgets
  // inside it.
  section->setStyleSheet(QStringLiteral(
      "QWidget#section{background-color: #FFFFFF;border-radius: 12px;border-top: 1px solid rgba(0, 0, 0, 0.1);}"));
  outer->addWidget(section);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(16, 0, 16, 16);
  column->setSpacing(0);

  auto* close_row = new QHBoxLayout();
  close_row->setContentsMargins(0, 12, 0, 0);
  close_row->addStretch();
  auto* close = new QPushButton(section);
  close->setObjectName(QStringLiteral("close"));
  close->setFixedSize(36, 36);
  close->setContentsMargins(0, 0, 0, 0);
  close->setFlat(true);
  // The icon lies over the button but leaves mouse presses unhandled, as a plain widget does, so
  // they pass on to the button.
  auto* close_icon = new QSvgWidget(QStringLiteral(":/images/res/ic-close.svg"), close);
  close_icon->setFixedSize(16, 16);
  auto* close_layout = new QHBoxLayout(close);
  close_layout->setContentsMargins(0, 0, 0, 0);
  close_layout->addWidget(close_icon, 0, Qt::AlignCenter);
  close_row->addWidget(close);
  close->setFocusPolicy(Qt::NoFocus);
  connect(close, &QPushButton::clicked, this, &VelTorVcAbout::Close);
  column->addLayout(close_row);
  column->addSpacing(16);
  column->addWidget(Logo(section), 0, Qt::AlignCenter);
  column->addSpacing(12);
  const service::VelTorService& context = service::VelTorService::GetInstance();
  QLabel* name = TextLabel(section, context.applet_.name, "font-weight: bold; font-size: 16px; color: #333333;");
  name->setObjectName(QStringLiteral("menuTitle"));
  column->addWidget(name, 0, Qt::AlignCenter);
  column->addSpacing(8);
  QLabel* description = TextLabel(section, context.applet_.coreDescription, "font-size: 14px; color: #666666;");
  description->setObjectName(QStringLiteral("aboutDesc"));
  column->addWidget(description, 0, Qt::AlignCenter);
  column->addSpacing(16);
  auto* separator = new QLabel(section);
  separator->setFixedSize(kTextWidth, 1);
  separator->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 0.1);"));
  column->addWidget(separator, 0, Qt::AlignCenter);
  column->addSpacing(12);
  auto* link = new QLabel(section);
  link->setObjectName(QStringLiteral("noticesLink"));
  // Rich text is needed for the anchor to work as a link. Its "#" target is a dummy: a click only
  // emits linkActivated, which opens the dialog.
  link->setTextFormat(Qt::RichText);
  link->setText(QStringLiteral(
      "<a href=\"#\" style=\"color: #576B95; text-decoration: none;\">第三方模块版权信息</a>"));
  link->setAlignment(Qt::AlignCenter);
  link->setStyleSheet(QStringLiteral("font-size: 14px;"));
  link->setCursor(Qt::PointingHandCursor);
  link->setContentsMargins(0, 0, 0, 12);
  connect(link, &QLabel::linkActivated, this, [this] { ShowThirdPartyNotices(); });
  column->addWidget(link, 0, Qt::AlignCenter);
  column->addStretch();
}

// If the file cannot be opened, the error message is returned in place of the notices and appears
// in the dialog as its text.
QString VelTorVcAbout::NoticesText() {
  QFile file(util::PathUtil::ResourcesDir(QStringLiteral("thirdpartylegalnotices.txt")));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QStringLiteral("无法加载第三方模块版权信息文件");
  QTextStream stream(&file);
  // QTextStream would otherwise decode with the system's locale, which can garble text that is not
  // ASCII.
  stream.setCodec("UTF-8");
  return stream.readAll();
}

// The caller gets a dialog that is not yet shown and is a child of this panel. It deletes itself
// when closed, so the pointer must not be used after that.
QDialog* VelTorVcAbout::CreateNoticesDialog() {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("noticesDialog"));
  dialog->setWindowTitle(QStringLiteral("第三方模块版权信息"));
  dialog->setMinimumSize(600, 400);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* text = new QTextEdit(dialog);
  text->setReadOnly(true);
  // Set as plain text, so angle brackets in the notices are not taken for HTML tags.
  text->setPlainText(NoticesText());
  text->setStyleSheet(QStringLiteral("QTextEdit { border: 1px solid #E0E0E0; border-radius: 4px; padding: 8px; }"));
  layout->addWidget(text);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
  close->setFixedWidth(100);
  close->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #576B95; color: white; border: none; border-radius: 4px; padding: 8px 16px; } "
      "QPushButton:hover { background-color: #4A5A7A; }"));
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  return dialog;
}

// exec() runs its own event loop and returns when the dialog is closed; the dialog has been
// deleted by then.
void VelTorVcAbout::ShowThirdPartyNotices() { CreateNoticesDialog()->exec(); }

// Hides before it signals, so for a visible panel hideEvent has already released key_hold_ when
// the receivers of closed run.
void VelTorVcAbout::Close() {
  hide();
  emit closed();
}

// Accepts each key, not just Escape, so that key presses do not travel on to the parent widget.
void VelTorVcAbout::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape) Close();
}

void VelTorVcAbout::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  key_hold_->Engage();
}

// Counterpart of showEvent. Releasing here and not in Close also covers the panel being hidden in
// another way, for instance together with its parent.
void VelTorVcAbout::hideEvent(QHideEvent* event) {
  key_hold_->Release();
  QWidget::hideEvent(event);
}

}  // namespace com::quandrel::veltor::widgets
