/*
 * Plain data holding the tab bar's look, its position and its items in order; custom starts as
 * false.
 */
#pragma once

#include <QList>
#include <QString>

#include "domain/tab_bar_item.h"

namespace com::quandrel::veltor::domain {

// The "tabBar" settings of app.json.
struct TabBarConfig {
  QString color;
  QString selectedColor;
  QString backgroundColor;
  QString borderStyle;
  QList<TabBarItem> list;
  QString position;
  bool custom = false;
};

}  // namespace com::quandrel::veltor::domain
