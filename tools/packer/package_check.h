#pragma once

#include <string>
#include <vector>

#include "package_folder.h"

namespace com::quandrel::veltor::packer {

// What the packer checks before it writes a package of `files` (from ListPackageFiles).
//
// Every package holds at least one file. A folder with "app.json" at its root is an applet's
// main package: app.json is a JSON object whose "pages" list names page paths, and the page
// files and a service page are there. Two forms are told apart by "__subPackageConfig.json":
//   - one package: each page is "<page>.html" and the service page is "service.html";
//   - the main package of an applet with sub-packages: the service's entry script is
//     "pageframe.js" or "common.app.js" (lazy loading), and a page is "<page>.html" here
//     unless its first folder is none of this package's: it then lies in the sub-package of
//     that name, packed on its own.
// Any other folder (a sub-package, a web-page applet, the base library, the runtime's
// built-in scripts) is packed as it is. False with *error naming the first fault.
bool CheckPackageFiles(const std::vector<PackageFile>& files, std::string* error);

}  // namespace com::quandrel::veltor::packer
