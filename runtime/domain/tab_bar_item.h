#pragma once

#include <QString>

namespace com::quandrel::veltor::domain {

// One item of the applet's tab bar.
struct TabBarItem {
  QString pagePath;
  QString text;
  QString iconPath;
  QString selectedIconPath;
};

}  // namespace com::quandrel::veltor::domain
