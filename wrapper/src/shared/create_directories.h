#pragma once

#include <string>

namespace com::quandrel::veltor::logger {

// Creates `path` with every missing parent. Folders created here get mode 0700; folders that
// already exist are left as they are. False when a level cannot be created.
bool CreateDirectories(const std::string& path);

}  // namespace com::quandrel::veltor::logger
