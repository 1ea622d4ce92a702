#pragma once

#include <string>

namespace com::quandrel::veltor::platform {

// Login name of the real user id, or the id in decimal when the user has no name.
std::string SocketUserName();

// The folder that used to hold every host's socket: "/tmp/veltor." + user name + ".socks".
// Nothing binds there any more (another user could take that name first); only its stale
// sockets are cleared away.
std::string SharedTmpSocketFolder(const std::string& temp_base = "/tmp");

// $XDG_RUNTIME_DIR + "/veltor.socks", or empty when that variable holds no absolute path.
std::string RuntimeDirSocketFolder();

// True when `path` is a real directory (not a link) owned by our effective user with no
// group or other permission bits.
bool IsPrivateFolder(const std::string& path);

// Creates `path` with mode 0700 when nothing is there, then accepts it only when it is
// private by IsPrivateFolder. A folder someone else prepared is never used.
bool EnsurePrivateFolder(const std::string& path);

// A folder of this process's own, made by mkdtemp as `temp_base` + "/veltor." + user name +
// "." + six random characters and checked by IsPrivateFolder; empty when none can be made.
// No other user can have made it first, whatever they put under `temp_base`.
std::string MakeTemporarySocketFolder(const std::string& temp_base = "/tmp");

// Where a host's socket goes: `runtime_dir_folder` when it is (or can be made) private,
// else a temporary folder of our own under `temp_base`; `made_temporary` tells which.
// Empty when neither can be had: then nothing may serve.
std::string SelectSocketFolder(const std::string& runtime_dir_folder, const std::string& temp_base,
                               bool* made_temporary = nullptr);

// Removes the sockets in `folder` whose host is gone: a file named "<pid>.sock" whose
// process no longer exists and on which no server listens. Only a private folder of ours is
// looked into. Returns how many were removed.
int RemoveStaleSockets(const std::string& folder);

// Clears away what hosts that died left under `temp_base`: the stale sockets of their own
// temporary folders (and the folders once empty) and of the old shared folder (which
// stays). Folders of other users and sockets of live hosts are left alone. Returns how many
// sockets went.
int RemoveStaleSocketFolders(const std::string& temp_base = "/tmp");

}  // namespace com::quandrel::veltor::platform
