#pragma once

// Registers the resources compiled into the runtime library (the translation table and the
// chrome's images under ":/images/res/").
// Safe to call more than once.
void VeltorInitRuntimeResources();
