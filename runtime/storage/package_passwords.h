#pragma once

#include <string>

namespace com::quandrel::veltor::util {

// Passwords of protected packages and archives. They are derived, never stored: the 32
// lower-case hexadecimal digits of the MD5 digest of a built-in word (from the generated
// settings header) followed by a text of the package. Never log them.

// Zip packages: the framework package with the base library's version, the applet's main
// package and sub-packages with the applet id.
std::string ZipPackagePassword(const std::string& version_or_app_id);

// Offline archives that a host hands over for the base library and for an applet.
std::string OfflineBaseLibraryPassword();
std::string OfflineAppletPassword(const std::string& app_id);

// Lower-case hexadecimal MD5 digest of the bytes of text.
std::string Md5Hex(const std::string& text);

}  // namespace com::quandrel::veltor::util
