#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

namespace com::quandrel::veltor::service {
class VelTorBootConfig;
}

namespace com::quandrel::veltor::manager {

// The start options that shape the applet window, and the geometry they give on a set of
// screens. An integer option whose text is not a decimal number takes its table default.
struct WindowOptions {
  static constexpr int kNotSet = -65535;

  int width = -1;
  int height = -1;
  int min_width = 0;
  int min_height = 0;
  float scale_factor = 1;
  int left = kNotSet;
  int top = kNotSet;
  QString view_mode = QStringLiteral("desktop");
  int boot_screen = 0;
  bool embedded = false;  // the host passed a window of its own

  static WindowOptions FromConfig(const service::VelTorBootConfig& config);
  // The integer option of the key: its text as a decimal number, else the table default.
  static int IntOption(const service::VelTorBootConfig& config, const char* key);

  // Where the window goes.
  struct Geometry {
    QSize size;
    QSize minimum;
    QPoint position;
    bool maximized = false;  // tablet mode: full screen on the chosen screen
  };
  // primary_full / primary_available: the primary screen; available: every screen's
  // available area, in the application's order. `remembered`: the applet opened resizable
  // before.
  Geometry Compute(bool remembered, const QRect& primary_full, const QRect& primary_available,
                   const QVector<QRect>& available) const;
  // The size and place of the resizable window; position unchanged when both left and top
  // are given.
  QRect ResizableGeometry(const QRect& current, const QRect& primary_full) const;
};

}  // namespace com::quandrel::veltor::manager
