#pragma once

#include "event_log.h"
#include "sdk_environment.h"
#include "sdk_library.h"

namespace veltor_test {

// The process's environment, library and event log, set up by main before any test runs.
SdkEnvironment& Env();
SdkLibrary& Sdk();
EventLog& Log();

}  // namespace veltor_test
