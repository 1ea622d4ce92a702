/*
 * Keeps the installed source in one function-local static; a later Install replaces the earlier
 * pointer without deleting it.
 */
#include "widgets/custom_menu_source.h"

namespace com::quandrel::veltor::widgets {
namespace {

CustomMenuSource*& Slot() {
  static CustomMenuSource* source = nullptr;
  return source;
}

}  // namespace

void CustomMenuSource::Install(CustomMenuSource* source) { Slot() = source; }

CustomMenuSource* CustomMenuSource::Current() { return Slot(); }

}  // namespace com::quandrel::veltor::widgets
