/*
 * Shows the explanation text of an authorisation request with one clickable document name. Init
 * stores the two callbacks, places the panel and builds the header and the rich-text label, whose
 * content comes from BuildText. A click on the link or the back button only calls the matching
 * callback; closing or switching the panel is left to the caller. Init adds its widgets to the
 * panel's box, so it is meant to run once per panel.
 */
#include "widgets/authorize_info_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/context_access.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "widgets/hand_cursor.h"
#include "widgets/plain_text.h"

namespace com::quandrel::veltor::widgets::modal {
namespace {

using util::JsonUtil::GetQString;

// Uses the class name as translation context, the one tr() would use, so static functions and
// members find the same entries.
QString Translate(const char* key) {
  return QCoreApplication::translate(AuthorizeInfoWidget::staticMetaObject.className(), key);
}

}  // namespace

AuthorizeInfoWidget::AuthorizeInfoWidget(QWidget* parent)
    : AuthorizePanel(parent, QStringLiteral("authorizeInfoFrame")) {}

// The text is inserted as markup, so the caller must have escaped it. The three values go in with
// one arg call, which keeps a "%1" inside the text from being taken for a placeholder.
QString AuthorizeInfoWidget::Link(const QString& text) {
  return QStringLiteral("<a href='a' style='color: #%1; font-size: %2px; text-decoration: none;'>%3</a>")
      .arg(util::BootConfig().GetAuthorizeAgreementLinkColorLight(),
           QString::number(util::BootConfig().GetAuthorizeAgreementDescriptionSize()), text);
}

QString AuthorizeInfoWidget::BuildText(const nlohmann::json& privacy, const QString& applet_name) {
  const QString custom = GetQString(privacy, "custom_auth_content");
  if (custom.isEmpty()) {
    // The applet name is escaped here and the finished guide title becomes the link text, so Link
    // must not escape it again.
    const QString guide = QStringLiteral("《") + PlainText::ForRichText(applet_name) +
                          PlainText::ForRichText(Translate("privacy_guide")) + QStringLiteral("》");
    return Translate("privacy_content")
        .arg(PlainText::ForRichText(GetQString(privacy, "authorize_type")), Link(guide));
  }
  const QString document = GetQString(privacy, "custom_doc_name");
  // -1 covers both a missing document name and one that does not occur in the text; the host's
  // text is then shown without a link.
  const int at = document.isEmpty() ? -1 : custom.indexOf(document);
  if (at < 0) return custom;
  QString text = custom;
  // Only the first occurrence becomes a link. In "Read the Guide now" with the name "Guide", at is
  // 9 and those 5 characters are replaced. The search uses the raw name, the link the escaped one.
  return text.replace(at, document.size(), Link(PlainText::ForRichText(document)));
}

void AuthorizeInfoWidget::Init(const nlohmann::json& privacy, std::function<void()> link,
                               std::function<void(bool)> back) {
  link_ = std::move(link);
  back_ = std::move(back);
  Place();
  const int w = PanelWidth();
  auto* header = new QHBoxLayout();
  header->setContentsMargins(24, 20, 24, 16);
  header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* back_button = new QPushButton(this);
  back_button->setObjectName(QStringLiteral("backToAuthorizePage"));
  back_button->setFocusPolicy(Qt::NoFocus);
  back_button->setCursor(Qt::PointingHandCursor);
  back_button->installEventFilter(this);
  back_button->setStyleSheet(
      QStringLiteral("QPushButton{height:22;width:22;border-image: url(:/images/res/privacy_back.png);}"));
  back_button->setFixedSize(22, 22);
  connect(back_button, &QPushButton::clicked, this, &AuthorizeInfoWidget::OnBackClicked);
  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("agreementTitle"));
  // A title from the privacy data is shown literally, even if it contains tags.
  title->setTextFormat(Qt::PlainText);
  title->setContentsMargins(12, 0, 12, 0);
  title->setFixedWidth(w - 60);
  const QString custom_title = GetQString(privacy, "custom_auth_title");
  title->setText(custom_title.isEmpty() ? Translate("title") : custom_title);
  title->setStyleSheet(
      TextStyle(util::BootConfig().GetAuthorizeAgreementTitleColorLight(), util::BootConfig().GetAuthorizeAgreementTitleSize()));
  header->addWidget(back_button);
  header->addWidget(title);
  Box()->addLayout(header);

  text_label_ = new QLabel(this);
  text_label_->setObjectName(QStringLiteral("agreementDescription"));
  text_label_->setContentsMargins(24, 0, 24, 0);
  text_label_->setWordWrap(true);
  text_label_->setTextFormat(Qt::RichText);
  // With external links on, Qt would open the target itself and linkActivated would not be
  // emitted.
  text_label_->setOpenExternalLinks(false);
  text_label_->setStyleSheet(TextStyle(util::BootConfig().GetAuthorizeAgreementDescriptionColorLight(),
                                       util::BootConfig().GetAuthorizeAgreementDescriptionSize()));
  text_label_->setText(BuildText(privacy, service::VelTorService::GetInstance().applet_.name));
  connect(text_label_, &QLabel::linkActivated, this, &AuthorizeInfoWidget::OnLinkActivated);
  Box()->addWidget(text_label_);
}

void AuthorizeInfoWidget::OnLinkActivated(const QString& target) {
  // "a" is the fixed target that Link writes; links with other targets in the host's own text do
  // nothing.
  if (target != QLatin1String("a")) return;
  // Removed before the callback runs, so the link works once and a double click cannot open the
  // guide twice.
  disconnect(text_label_, &QLabel::linkActivated, this, &AuthorizeInfoWidget::OnLinkActivated);
  if (link_) link_();
}

void AuthorizeInfoWidget::OnBackClicked() {
  // The back button passes false in each case; the callback decides what that leads to.
  if (back_) back_(false);
}

bool AuthorizeInfoWidget::eventFilter(QObject* watched, QEvent* event) {
  // The cast gives null for an object that is not a widget. The event itself is passed on, so
  // clicks still reach the button.
  HandCursor::Follow(event, qobject_cast<QWidget*>(watched));
  return AuthorizePanel::eventFilter(watched, event);
}

}  // namespace com::quandrel::veltor::widgets::modal
