#pragma once

#include "link_server.h"

// The test server that the process's own link (AppIpcManager::Instance) is connected to,
// made by main before the tests run.
LinkServer& SharedLink();

// The envelopes the shared server received after `mark`, waiting until `count` are there.
std::vector<nlohmann::json> ReceivedSince(std::size_t mark, std::size_t count, int timeout_ms = 10000);
// The data of the next "request_proxy_method" the shared server received after *mark (which
// moves past it); null when none arrives in time.
nlohmann::json NextProxyRequest(std::size_t* mark);
