/*
 * Fills a style record from JSON through one table that ties each key to the member it sets.
 * ReadFrom walks the table and decides per key whether to read it; ReadKey then picks the getter
 * from whichever member pointer the row has set. A new style key therefore needs a member and a
 * row, but no new reading code.
 */
#include "domain/page_style.h"

#include "domain/json_util.h"

namespace com::quandrel::veltor::domain {
namespace {

namespace JsonUtil = util::JsonUtil;

// Exactly one of text, flag and number is non-null in a row; the unused pointers must be nullptr
// because ReadKey tests them in that order.
struct StyleKey {
  const char* key;
  QString PageStyle::*text;
  bool PageStyle::*flag;
  int32_t PageStyle::*number;
  // Used only by text rows; null means a missing key reads as empty text.
  const char* text_fallback;  // non-null: three-argument text getter with this fallback
};

constexpr StyleKey kStyleKeys[] = {
    {"navigationBarBackgroundColor", &PageStyle::navigationBarBackgroundColor, nullptr, nullptr, nullptr},
    {"navigationBarTextStyle", &PageStyle::navigationBarTextStyle, nullptr, nullptr, nullptr},
    {"navigationBarTitleText", &PageStyle::navigationBarTitleText, nullptr, nullptr, nullptr},
    {"navigationStyle", &PageStyle::navigationStyle, nullptr, nullptr, "default"},
    {"navigationBarHideMoreButton", nullptr, &PageStyle::navigationBarHideMoreButton, nullptr, nullptr},
    {"navigationBarHideCloseButton", nullptr, &PageStyle::navigationBarHideCloseButton, nullptr, nullptr},
    {"homeButton", nullptr, &PageStyle::homeButton, nullptr, nullptr},
    {"backgroundColor", &PageStyle::backgroundColor, nullptr, nullptr, nullptr},
    {"backgroundTextStyle", &PageStyle::backgroundTextStyle, nullptr, nullptr, nullptr},
    {"backgroundColorTop", &PageStyle::backgroundColorTop, nullptr, nullptr, nullptr},
    {"backgroundColorBottom", &PageStyle::backgroundColorBottom, nullptr, nullptr, nullptr},
    {"enablePullDownRefresh", nullptr, &PageStyle::enablePullDownRefresh, nullptr, nullptr},
    {"onReachBottomDistance", nullptr, nullptr, &PageStyle::onReachBottomDistance, nullptr},
    {"pageOrientation", &PageStyle::pageOrientation, nullptr, nullptr, nullptr},
    {"restartStrategy", &PageStyle::restartStrategy, nullptr, nullptr, nullptr},
    {"initialRenderingCache", &PageStyle::initialRenderingCache, nullptr, nullptr, nullptr},
    {"visualEffectInBackground", &PageStyle::visualEffectInBackground, nullptr, nullptr, nullptr},
    {"handleWebviewPreload", &PageStyle::handleWebviewPreload, nullptr, nullptr, nullptr},
};

void ReadKey(PageStyle& style, const nlohmann::json& object, const StyleKey& key) {
  if (key.text != nullptr) {
    style.*key.text = key.text_fallback != nullptr ? JsonUtil::GetQString(object, key.key, key.text_fallback)
                                                   : JsonUtil::GetQString(object, key.key);
  } else if (key.flag != nullptr) {
    style.*key.flag = JsonUtil::GetBool(object, key.key, false);
  } else {
    // Reached when text and flag are both null, so number is dereferenced without a test.
    style.*key.number = JsonUtil::GetInt(object, key.key, 0);
  }
}

}  // namespace

void PageStyle::ReadFrom(const nlohmann::json& object, bool only_present) {
  for (const StyleKey& key : kStyleKeys) {
    // The test is for presence, not type: with only_present, {"backgroundColor": 5} still
    // overwrites the colour with the empty fallback, while an object without the key leaves it
    // alone. A value that is not an object changes nothing in this mode.
    if (only_present && !(object.is_object() && object.contains(key.key))) continue;
    ReadKey(*this, object, key);
  }
}

PageStyle PageStyle::StyleValues() const {
  PageStyle copy = *this;
  // Clears only the copy's map; the original keeps its per-page records.
  copy.pageStyles.clear();
  return copy;
}

}  // namespace com::quandrel::veltor::domain
