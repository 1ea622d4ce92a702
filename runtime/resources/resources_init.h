#pragma once

// Registers the resources compiled into the runtime library (the translation table).
// Safe to call more than once.
void VeltorInitRuntimeResources();
