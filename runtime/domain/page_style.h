#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::domain {

// The style of the applet window or of one page. Readers look a page up in the window
// record's pageStyles and fall back to the window record itself.
struct PageStyle {
  QString navigationBarBackgroundColor;
  QString navigationBarTextStyle;
  QString navigationBarTitleText;
  QString navigationStyle = QStringLiteral("default");
  bool navigationBarHideMoreButton = false;
  bool navigationBarHideCloseButton = false;
  bool homeButton = false;
  QString backgroundColor;
  QString backgroundTextStyle;
  QString backgroundColorTop;
  QString backgroundColorBottom;
  bool enablePullDownRefresh = false;
  int32_t onReachBottomDistance = 0;
  QString pageOrientation;
  QString restartStrategy;
  QString initialRenderingCache;
  QString visualEffectInBackground;
  QString handleWebviewPreload;
  QMap<QString, std::shared_ptr<PageStyle>> pageStyles;

  // Reads the style keys of a JSON object with the tolerant getters. With only_present,
  // keys the object lacks keep their current values (per-page overrides); otherwise every
  // key is read and a missing one takes its fallback.
  void ReadFrom(const nlohmann::json& object, bool only_present);
  // The style values without the per-page records.
  PageStyle StyleValues() const;
};

}  // namespace com::quandrel::veltor::domain
