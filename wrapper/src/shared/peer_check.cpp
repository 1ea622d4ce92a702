/*
 * Asks the kernel for the peer's credentials and compares its user id with ours; a failed or short
 * answer refuses.
 */
#include "peer_check.h"

#include <sys/socket.h>
#include <unistd.h>

namespace com::quandrel::veltor::platform {

bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials)) {
    return false;
  }
  return credentials.uid == ::geteuid();
}

}  // namespace com::quandrel::veltor::platform
