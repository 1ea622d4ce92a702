#pragma once

namespace com::quandrel::veltor::platform {

// True when the process at the other end of the connected Unix-domain socket runs under our
// own effective user id (SO_PEERCRED). Both ends of the runtime link refuse any other peer.
bool PeerIsSameUser(int fd);

}  // namespace com::quandrel::veltor::platform
