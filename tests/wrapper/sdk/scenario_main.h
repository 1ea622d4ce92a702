#pragma once

#include <string>

#include "event_log.h"
#include "sdk_environment.h"
#include "sdk_library.h"

namespace veltor_test {

// The process's environment, library and event log, set up by main before any test runs.
SdkEnvironment& Env();
SdkLibrary& Sdk();
EventLog& Log();

// The host that a case kills (this program run with "--killed-host-child <bundle> <appid>"
// in the case's environment): sets the store up, starts the applet, prints "runtimes" and
// the process ids of its runtimes on a line, and waits to be killed.
int RunKilledHostChild(const std::string& bundle, const std::string& appid);

}  // namespace veltor_test
