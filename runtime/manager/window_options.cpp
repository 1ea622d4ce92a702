/*
 * Reads the window settings into numbers and works out where the window goes and how large it is.
 * FromConfig limits the geometry values first, and Compute and ResizableGeometry then do their
 * arithmetic on them without touching the stored options. Sizes and positions are computed from
 * the screen rectangles the caller passes in.
 */
#include "manager/window_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/veltor_boot_config.h"

namespace com::quandrel::veltor::manager {

namespace {

// A decimal integer text (leading blanks and sign allowed, trailing text ignored), as the
// option conversion reads it; false when the text does not begin with a number.
bool ParseInt(const std::string& text, int* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const long long parsed = std::strtoll(begin, &end, 10);
  // "12px" gives 12; an empty text consumes nothing and fails, and "3000000000" fails the int
  // range.
  if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// No window is larger than Qt's widget size limit (2^24 - 1) or placed further out; a host's
// value beyond it is taken at the limit, so that no geometry arithmetic (ours or Qt's)
// overflows the integer range.
constexpr int kMostGeometry = (1 << 24) - 1;

int Bounded(int value) { return std::clamp(value, -kMostGeometry, kMostGeometry); }

}  // namespace

// A setting that does not begin with a number gives way to the effective setting computed with an
// empty object, and if that is unreadable too, to 0.
int WindowOptions::IntOption(const service::VelTorBootConfig& config, const char* key) {
  int value = 0;
  if (ParseInt(config.GetSetting(key).toStdString(), &value)) return value;
  const std::string fallback = wrapper::EffectiveSetting(config.param_table_, nlohmann::json::object(), key);
  return ParseInt(fallback, &value) ? value : 0;
}

WindowOptions WindowOptions::FromConfig(const service::VelTorBootConfig& config) {
  WindowOptions options;
  options.width = Bounded(IntOption(config, "window_width"));
  options.height = Bounded(IntOption(config, "window_height"));
  options.min_width = Bounded(IntOption(config, "window_min_width"));
  options.min_height = Bounded(IntOption(config, "window_min_height"));
  bool ok = false;
  options.scale_factor = config.GetWindowScaleFactor().toFloat(&ok);
  if (!ok) options.scale_factor = 0;
  options.left = Bounded(IntOption(config, "window_left"));
  options.top = Bounded(IntOption(config, "window_top"));
  options.view_mode = config.GetViewMode();
  // Left unbounded because it is an index, which Compute checks against the screen list.
  options.boot_screen = IntOption(config, "boot_screen");
  options.embedded = !config.hwnd_.isEmpty();
  return options;
}

WindowOptions::Geometry WindowOptions::Compute(bool remembered, const QRect& primary_full,
                                               const QRect& primary_available,
                                               const QVector<QRect>& available) const {
  Geometry geometry;
  // Only a negative size selects the default; 0 is taken as given.
  int w = width >= 0 ? width : (remembered ? 1024 : 414);
  int h = height >= 0 ? height : (remembered ? 812 : 736);
  int min_w = min_width;
  int min_h = min_height;
  if (!embedded) {
    // A factor that is no number ("nan") counts as none.
    const float factor = !(scale_factor >= 1) ? 1.0F : std::min(scale_factor, 5.0F);
    // Scaling comes before the cap: 414 x 736 at factor 1.5 is 621 x 1104, and an available height
    // of 1040 cuts it to 621 x 1040. An embedded window skips both steps.
    const int cap_w = primary_full.width();
    const int cap_h = std::min(primary_full.height(), primary_available.height());
    w = std::min(cap_w, static_cast<int>(static_cast<float>(w) * factor));
    h = std::min(cap_h, static_cast<int>(static_cast<float>(h) * factor));
    min_w = std::min(cap_w, static_cast<int>(static_cast<float>(min_w) * factor));
    min_h = std::min(cap_h, static_cast<int>(static_cast<float>(min_h) * factor));
  }
  geometry.minimum = QSize(min_w, min_h);
  const QRect& a = primary_available;
  int x = (a.left() + a.right()) / 2 - w / 2;
  int y = (a.top() + a.bottom()) / 2 - h / 2;
  // QRect's right() and bottom() are the last pixel inside, hence the + 1. Integer halving can
  // miss by one: for a height of 1040 on rows 0 to 1039, y is 519 - 520 = -1, and the clamp makes
  // it 0. A window larger than the area is pinned to its left or top edge.
  x = std::max(std::min(x, std::max(a.left(), a.right() - w + 1)), a.left());
  y = std::max(std::min(y, std::max(a.top(), a.bottom() - h + 1)), a.top());
  geometry.size = QSize(w, h);
  if (view_mode == QLatin1String("tablet")) {
    // An index outside the list falls back to the first screen, and an empty list to the primary
    // one. The configured position is not used here.
    const int index = (boot_screen >= 0 && boot_screen < available.size()) ? boot_screen : 0;
    const QRect screen = available.isEmpty() ? primary_available : available.at(index);
    geometry.position = screen.topLeft();
    geometry.size = screen.size();
    geometry.maximized = true;
    return geometry;
  }
  // One coordinate alone is not enough: unless both are set, the window is centred.
  geometry.position = (left != kNotSet && top != kNotSet && !embedded) ? QPoint(left, top) : QPoint(x, y);
  return geometry;
}

QRect WindowOptions::ResizableGeometry(const QRect& current, const QRect& primary_full) const {
  const int w = width >= 0 ? width : 1024;
  const int h = height >= 0 ? height : 812;
  // Without a full configured position the window is centred on the whole primary screen;
  // otherwise its current corner stays. The scale factor and the screen cap play no part here.
  if (left == kNotSet || top == kNotSet) {
    const QRect& s = primary_full;
    return QRect((s.left() + s.right()) / 2 - w / 2, (s.top() + s.bottom()) / 2 - h / 2, w, h);
  }
  return QRect(current.topLeft(), QSize(w, h));
}

}  // namespace com::quandrel::veltor::manager
