/*
 * Registers one type under two spellings, because Qt finds a queued argument's type by the name
 * written in the signal's signature.
 */
#include "widgets/chrome_meta_types.h"

#include <QMetaType>

#include "domain/sub_widget_notify_type.h"

namespace com::quandrel::veltor::widgets {

void RegisterChromeMetaTypes() {
  static const bool registered = [] {
    qRegisterMetaType<domain::SubWidgetNotifyType>("SubWidgetNotifyType");
    qRegisterMetaType<domain::SubWidgetNotifyType>("domain::SubWidgetNotifyType");
    return true;
  }();
  (void)registered;
}

}  // namespace com::quandrel::veltor::widgets
