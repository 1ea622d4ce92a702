/*
 * Builds the sheet that asks the user to accept or reject an authorisation. Init stores the
 * request, the privacy data and two callbacks, then adds header, texts and buttons to the box from
 * top to bottom. The buttons report the authorize_key with true or false, and the info icon passes
 * the request and the privacy data on. Nothing here closes the sheet; that is up to the receivers
 * of the callbacks.
 */
#include "widgets/authorize_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/context_access.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "storage/app_pkg_manager.h"
#include "widgets/agreement_icon.h"
#include "widgets/hand_cursor.h"
#include "widgets/plain_text.h"
#include "widgets/rounded_logo.h"

namespace com::quandrel::veltor::widgets::modal {
namespace {

using util::JsonUtil::GetQString;

// %1 to %3 are background, text and border, %4 the radius, %5 the hover background, and %6 to %8
// the pressed background, text and border.
constexpr char kButtonStyle[] =
    "QPushButton{background-color: #%1;color: #%2;font-size: 16px;text-align: center;border: 1px solid #%3;"
    "border-radius: %4px;}QPushButton:hover{background-color: #%5;color: #%2;}"
    "QPushButton:pressed{background-color: #%6;color: #%7;border: 1px solid #%8;}";

// QLabel guesses the format by default, so a text with tags could be rendered as markup. Applet
// names and privacy texts are shown literally instead.
QLabel* PlainLabel(QWidget* parent, const QString& name, const QString& text) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

}  // namespace

AuthorizeWidget::AuthorizeWidget(QWidget* parent) : AuthorizePanel(parent, QStringLiteral("authorizeFrame")) {}

// The second read runs only if the first one fails; if both fail, the built-in avatar is used, so
// the header still has a picture.
QImage AuthorizeWidget::LogoImage() {
  const std::string path = (util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png")).toStdString();
  auto& packages = manager::AppPkgManager::GetInstance();
  QPixmap logo;
  // The logo is a file of the applet's code folder, fetched beside the packages, not an
  // entry of one: asking the packages first would always end at the default avatar.
  if (packages.ReadFile(path, &logo, true) || packages.ReadFile(path, &logo, false)) return logo.toImage();
  return QImage(QStringLiteral(":/images/res/default_avatar.png"));
}

void AuthorizeWidget::Init(AuthorizeRequest&& request, const nlohmann::json& privacy, DecisionCallback decision,
                           InfoCallback info) {
  // The members are filled before the Build calls, because BuildTexts reads privacy_. The order of
  // those calls is the order of the rows on the panel.
  request_ = std::move(request);
  privacy_ = privacy;
  // Kept apart because both decision buttons hand it back, so the receiver knows which permission
  // was decided.
  authorize_key_ = GetQString(privacy, "authorize_key");
  decision_ = std::move(decision);
  info_ = std::move(info);
  Place();
  const int w = PanelWidth();
  BuildHeader(w);
  BuildTexts();
  BuildButtons(w);
}

void AuthorizeWidget::BuildHeader(int w) {
  auto* header = new QHBoxLayout();
  header->setContentsMargins(24, 20, 24, 16);
  header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("authorizeLogo"));
  logo->setFixedSize(40, 40);
  // The device pixel ratio goes along with the 40 px size, since the label's size is in logical
  // pixels.
  logo->setPixmap(RoundedLogo::Outlined(LogoImage(), 40, 12, logo->devicePixelRatioF()));
  const QString name = service::VelTorService::GetInstance().applet_.name + QStringLiteral(" ") + tr("request");
  QLabel* title = PlainLabel(this, QStringLiteral("authorizeAppletName"), name);
  title->setContentsMargins(12, 0, 0, 0);
  title->setFixedWidth(w - 117);
  title->setStyleSheet(TextStyle(util::BootConfig().GetAuthorizeAppletNameColorLight(), util::BootConfig().GetAuthorizeAppletNameSize()));
  auto* icon = new AgreementIcon(this);
  icon->setObjectName(QStringLiteral("toAuthorizeInfo"));
  icon->setFlat(true);
  icon->setFocusPolicy(Qt::NoFocus);
  icon->setFixedSize(36, 36);
  icon->setCursor(Qt::PointingHandCursor);
  const QString icon_path = util::BootConfig().GetAuthorizeAgreementIconLight();
  // A configured icon takes precedence; the built-in one is used only when the setting is empty.
  icon->SetIconPath(icon_path.isEmpty() ? QStringLiteral(":/images/res/privacy_info_50.png") : icon_path);
  connect(icon, &QPushButton::clicked, this, &AuthorizeWidget::OnAgreementClicked);
  header->addWidget(logo);
  header->addWidget(title);
  header->addWidget(icon);
  Box()->addLayout(header);
}

void AuthorizeWidget::BuildTexts() {
  QLabel* title = PlainLabel(this, QStringLiteral("authorizeTitle"), GetQString(privacy_, "authorize_title"));
  title->setContentsMargins(24, 0, 24, 6);
  title->setStyleSheet(QStringLiteral("font-family: PingFangSC-Medium;") +
                       TextStyle(util::BootConfig().GetAuthorizeTitleColorLight(), util::BootConfig().GetAuthorizeTitleSize()) +
                       QStringLiteral("font-weight: bold;"));
  QLabel* description =
      PlainLabel(this, QStringLiteral("authorizeDescription"), GetQString(privacy_, "authorize_message"));
  description->setContentsMargins(24, 0, 24, 0);
  // Only the description wraps; the title above it stays on one line.
  description->setWordWrap(true);
  description->setAlignment(Qt::AlignTop);
  description->setStyleSheet(
      TextStyle(util::BootConfig().GetAuthorizeDescriptionColorLight(), util::BootConfig().GetAuthorizeDescriptionSize()));
  Box()->addWidget(title);
  Box()->addWidget(description);
}

// Needs seven colours in the order given below, as they are read by index. The radius takes %4, so
// from the fourth colour on the placeholder number is two above the index: colours[3] fills %5.
QPushButton* AuthorizeWidget::MakeButton(const char* name, const QStringList& colours, int radius) {
  auto* button = new QPushButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->installEventFilter(this);
  // colours: background, text, border, background hover, background pressed, text pressed, border pressed.
  button->setStyleSheet(QString::fromLatin1(kButtonStyle)
                            .arg(colours[0], colours[1], colours[2], QString::number(radius), colours[3],
                                 colours[4], colours[5], colours[6]));
  return button;
}

void AuthorizeWidget::BuildButtons(int w) {
  const auto& c = util::BootConfig();
  reject_button_ = MakeButton("authorizeRejectButton",
                              {c.GetAuthorizeRejectButtonBackgroundLight(), c.GetAuthorizeRejectButtonTextLight(),
                               c.GetAuthorizeRejectButtonBorderLight(), c.GetAuthorizeRejectButtonBackgroundHoverLight(),
                               c.GetAuthorizeRejectButtonBackgroundPressedLight(),
                               c.GetAuthorizeRejectButtonTextPressedLight(), c.GetAuthorizeRejectButtonBorderPressedLight()},
                              c.GetAuthorizeRejectButtonRadiusLight());
  accept_button_ = MakeButton("authorizeAcceptButton",
                              {c.GetAuthorizeAllowButtonBackgroundLight(), c.GetAuthorizeAllowButtonTextLight(),
                               c.GetAuthorizeAllowButtonBorderLight(), c.GetAuthorizeAllowButtonBackgroundHoverLight(),
                               c.GetAuthorizeAllowButtonBackgroundPressedLight(),
                               c.GetAuthorizeAllowButtonTextPressedLight(), c.GetAuthorizeAllowButtonBorderPressedLight()},
                              c.GetAuthorizeAllowButtonRadiusLight());
  reject_button_->setText(tr("reject"));
  accept_button_->setText(tr("accept"));
  // 66 is the 18 px gap plus 24 px at each side, and a button grows to 200 px at most. For w =
  // 375, b is 309 / 2 = 154 and m is 49 / 2 = 24. For w = 700, b is capped at 200 and m grows to
  // 141, which keeps the pair centred.
  const int b = std::min((w - 66) / 2, 200);
  const int m = (w - 2 * b - 18) / 2;
  for (QPushButton* button : {reject_button_, accept_button_}) button->setFixedSize(b, 44);
  connect(reject_button_, &QPushButton::clicked, this, &AuthorizeWidget::OnRejectClicked);
  connect(accept_button_, &QPushButton::clicked, this, &AuthorizeWidget::OnAcceptClicked);
  auto* row = new QHBoxLayout();
  row->setSpacing(18);
  row->setContentsMargins(m, 25, m, 30);
  row->addWidget(reject_button_);
  row->addWidget(accept_button_);
  Box()->addLayout(row);
}

void AuthorizeWidget::OnRejectClicked() {
  // The callback stays in place after a click, so it is called again if the button is clicked
  // again.
  if (decision_) decision_(authorize_key_, false);
}

void AuthorizeWidget::OnAcceptClicked() {
  if (decision_) decision_(authorize_key_, true);
}

void AuthorizeWidget::OnAgreementClicked() {
  // The request is passed on and also kept, so the explanation can be opened more than once.
  if (info_) info_(request_, privacy_);
}

bool AuthorizeWidget::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on the two decision buttons in MakeButton; it adds the cursor handling
  // and does not swallow the event.
  HandCursor::Follow(event, qobject_cast<QWidget*>(watched));
  return AuthorizePanel::eventFilter(watched, event);
}

void AuthorizeWidget::changeEvent(QEvent* event) {
  // The event can arrive before Init has made the buttons. BuildButtons creates the reject button
  // first, so a non-null accept button means that both exist.
  if (event->type() == QEvent::LanguageChange && isVisible() && accept_button_ != nullptr) {
    reject_button_->setText(tr("reject"));
    accept_button_->setText(tr("accept"));
  }
  // The base class still gets the event, as it handles other changes such as style and font.
  AuthorizePanel::changeEvent(event);
}

}  // namespace com::quandrel::veltor::widgets::modal
