#include "resources/resources_init.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must run outside any namespace.
void VeltorInitRuntimeResources() {
  Q_INIT_RESOURCE(translations);
  Q_INIT_RESOURCE(images);
}
