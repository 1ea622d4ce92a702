#pragma once

#include <string>

namespace com::quandrel::veltor::wrapper {

// Finds the runtime bundle (the folder that holds Contents/MacOS/VelTor): the store's
// "exe_path" (`configured`), else "zov.app" in the host's working folder; when that does not
// exist, "VelTor.app" in the working folder. A configured path that names a file (the
// program itself, say) is refused rather than replaced. 0 with `bundle_path` set, or -100
// with one error line that names every path looked at.
int FindRuntimeBundle(const std::string& configured, const std::string& working_folder, std::string& bundle_path);

}  // namespace com::quandrel::veltor::wrapper
