#pragma once

#include <string>

namespace com::quandrel::veltor::platform {

// Login name of the real user id, or the id in decimal when the user has no name.
std::string SocketUserName();

// "/tmp/veltor." + user name + ".socks".
std::string PrimarySocketFolder();

// $XDG_RUNTIME_DIR + "/veltor.socks", or empty when that variable holds no absolute path.
std::string FallbackSocketFolder();

// True when `path` is a real directory (not a link) owned by our effective user with no
// group or other permission bits.
bool IsPrivateFolder(const std::string& path);

// Creates `path` with mode 0700 when nothing is there, then accepts it only when it is
// private by IsPrivateFolder. A folder someone else prepared is never used.
bool EnsurePrivateFolder(const std::string& path);

// The folder that may hold the link's socket: the primary folder when it is (or can be
// made) private, else the fallback under the same rules, else empty: then nothing may serve.
std::string SelectSocketFolder(const std::string& primary, const std::string& fallback);

}  // namespace com::quandrel::veltor::platform
