#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "widgets/authorize_panel.h"

class QLabel;

namespace com::quandrel::veltor::widgets::modal {

// The explanation page over the authorisation sheet: a back button, a title, and the text
// with the link to the applet's privacy guide.
class AuthorizeInfoWidget : public AuthorizePanel {
  Q_OBJECT

 public:
  explicit AuthorizeInfoWidget(QWidget* parent);

  void Init(const nlohmann::json& privacy, std::function<void()> link, std::function<void(bool)> back);

  // The page's rich text: the standard explanation with the kind of data and the guide
  // link, or the host's own text with its document name made the link. Texts from the
  // applet and the privacy data are escaped; the host's own text stays as given.
  static QString BuildText(const nlohmann::json& privacy, const QString& applet_name);

  void OnLinkActivated(const QString& target);
  void OnBackClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static QString Link(const QString& text);

  QLabel* text_label_ = nullptr;
  std::function<void()> link_;
  std::function<void(bool)> back_;
};

}  // namespace com::quandrel::veltor::widgets::modal
