#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "widgets/authorize_panel.h"
#include "widgets/modal_params.h"

class QLabel;

namespace com::quandrel::veltor::widgets {
class AgreementIcon;
}

namespace com::quandrel::veltor::widgets::modal {

// The authorisation sheet: the applet's logo and name, what is asked and why, an info icon
// that opens the explanation, and the reject and accept buttons. It holds the request until
// the manager lets it go.
class AuthorizeWidget : public AuthorizePanel {
  Q_OBJECT

 public:
  using DecisionCallback = std::function<void(const QString& key, bool accepted)>;
  using InfoCallback = std::function<void(const AuthorizeRequest& request, const nlohmann::json& privacy)>;

  explicit AuthorizeWidget(QWidget* parent);

  void Init(AuthorizeRequest&& request, const nlohmann::json& privacy, DecisionCallback decision, InfoCallback info);
  const QString& AuthorizeKey() const { return authorize_key_; }

  void OnRejectClicked();
  void OnAcceptClicked();
  void OnAgreementClicked();

  // The logo the sheet shows: the applet code folder's "logo.png" when an open package
  // serves that path (from disk first, else from the package), else the default avatar.
  static QImage LogoImage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildHeader(int w);
  void BuildTexts();
  void BuildButtons(int w);
  QPushButton* MakeButton(const char* name, const QStringList& colours, int radius);

  AuthorizeRequest request_;
  nlohmann::json privacy_;
  QString authorize_key_;
  DecisionCallback decision_;
  InfoCallback info_;
  QPushButton* accept_button_ = nullptr;
  QPushButton* reject_button_ = nullptr;
};

}  // namespace com::quandrel::veltor::widgets::modal
