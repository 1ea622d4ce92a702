#pragma once

namespace com::quandrel::veltor::widgets {

// Registers the types the chrome's signals carry (SubWidgetNotifyType) with Qt's
// meta-type system, so that queued connections and signal spies can hold them. Cheap after
// the first call.
void RegisterChromeMetaTypes();

}  // namespace com::quandrel::veltor::widgets
