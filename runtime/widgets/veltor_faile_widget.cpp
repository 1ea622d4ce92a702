/*
 * Fills a white page with a title, an explanation and a close button, all taken from one error
 * record. Each text is looked up in the translations under the error's name plus a suffix, and the
 * record's own text stands in when the lookup finds nothing. The explanation also gets invisible
 * break points so that long codes or paths wrap. The button's click leaves as CloseButtonClicked,
 * and closing is up to whoever receives it.
 */
#include "widgets/veltor_faile_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include "app/veltor_service.h"

namespace com::quandrel::veltor::widgets {
namespace {

// Has no width but permits a line break, which a word-wrapping label uses.
constexpr QChar kZeroWidthSpace(0x200B);

constexpr char kCloseStyle[] =
    "QPushButton{background-color: rgb(69,135,246);border: none;color: #FFFFFF;border-radius: 6px;"
    "font-size: 16px;}QPushButton:hover{background-color: rgb(79,145,255);}"
    "QPushButton:pressed{background-color: rgb(69,135,246);}";

}  // namespace

VeltorFaileWidget::VeltorFaileWidget(QWidget* parent, const util::ErrorCode& error)
    : QWidget(parent), close_button_(new QPushButton(this)), title_label_(new QLabel(this)),
      content_label_(new QLabel(this)), error_(error) {
  close_button_->setText(tr("close"));
  setObjectName(QStringLiteral("FailFrame"));
  QPalette white = palette();
  white.setColor(QPalette::All, QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(20, 20);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(20);
  layout->setAlignment(Qt::AlignCenter);

  // Plain text format keeps markup characters in an error text visible as they are.
  title_label_->setTextFormat(Qt::PlainText);
  title_label_->setText(BuildTitle());
  title_label_->setAlignment(Qt::AlignCenter);
  title_label_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));

  content_label_->setTextFormat(Qt::PlainText);
  content_label_->setWordWrap(true);
  content_label_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  content_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  content_label_->setMinimumSize(20, 20);
  content_label_->setMinimumHeight(90);
  content_label_->setText(BreakAnywhere(BuildContent()));
  content_label_->setStyleSheet(QStringLiteral("font-size: 14px; color: #333333;"));

  close_button_->setFixedSize(160, 48);
  close_button_->setObjectName(QStringLiteral("failCloseButton"));
  close_button_->installEventFilter(this);
  close_button_->setStyleSheet(QString::fromLatin1(kCloseStyle));
  connect(close_button_, &QPushButton::clicked, this, &VeltorFaileWidget::CloseButtonClicked);
  // A non-empty hwnd_ hides the button. Being hidden explicitly, it stays so when the page is
  // shown.
  if (!service::VelTorService::GetInstance().GetConfig().hwnd_.isEmpty()) close_button_->hide();

  layout->addWidget(title_label_);
  layout->addWidget(content_label_);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(10, 10, 10, 100);
  buttons->addWidget(close_button_);
  layout->addLayout(buttons);
}

VeltorFaileWidget::~VeltorFaileWidget() { qInfo() << "~VeltorFaileWidget"; }

// The lookup context is the full class name, namespaces included, so translation entries must be
// filed under it. Without an entry translate returns the key itself, which is how the callers
// detect a missing text. Keys must be Latin-1.
QString VeltorFaileWidget::Translated(const QString& key) const {
  return QCoreApplication::translate(metaObject()->className(), key.toLatin1().constData());
}

QString VeltorFaileWidget::BuildTitle() const {
  const QString key = error_.name + QStringLiteral(".title");
  const QString translation = Translated(key);
  // A result equal to the key means no translation: for an error named "X" that is "X.title", and
  // the record's title is used.
  return translation == key ? error_.title : translation;
}

QString VeltorFaileWidget::BuildContent() const {
  const QString key = error_.name + QStringLiteral(".content");
  const QString translation = Translated(key);
  const QString base = translation == key ? error_.message : translation;
  return base + QStringLiteral("(") + error_.code + QStringLiteral(")");
}

QString VeltorFaileWidget::BreakAnywhere(const QString& text) {
  QString result;
  // n characters need at most n - 1 separators, so twice the size suffices without growing.
  result.reserve(text.size() * 2);
  for (int i = 0; i < text.size(); ++i) {
    // Both halves of a surrogate pair are copied in one round, since a separator between them
    // would destroy the character. "ab" becomes three units: a, the space, b. A lone surrogate is
    // treated as one character.
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    if (!result.isEmpty()) result.append(kZeroWidthSpace);
    result.append(text.at(i));
    if (pair) result.append(text.at(++i));
  }
  return result;
}

bool VeltorFaileWidget::eventFilter(QObject* watched, QEvent* event) {
  // The cursor is set on the page, and the button inherits it. No name check is needed for Leave,
  // because the filter is installed on the button alone.
  if (event->type() == QEvent::Leave) setCursor(Qt::ArrowCursor);
  if (event->type() == QEvent::Enter && watched->objectName() == QLatin1String("failCloseButton")) {
    setCursor(Qt::PointingHandCursor);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace com::quandrel::veltor::widgets
