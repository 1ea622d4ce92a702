#pragma once

#include <string>

namespace com::quandrel::veltor::platform {

// The SDK library's data folder: the one data root the runtime program uses too.
std::string GetVeltorDataDir();

// The process's working directory, or the empty text when it cannot be read.
std::string GetCurrentDir();

}  // namespace com::quandrel::veltor::platform
