#pragma once

#include <string>

namespace com::quandrel::veltor::container {

// The app id published for a sample nickname of the KVX mode, or null for an unknown one.
const char* FindSampleAppId(const std::string& nickname);
// The nicknames, in the table's order, separated by ", ".
std::string SampleNicknames();

// The nickname that also gets the frameset APIs and window size.
inline constexpr char kFramesetNickname[] = "frameset";

}  // namespace com::quandrel::veltor::container
