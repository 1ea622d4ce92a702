#pragma once

// The tests run as root, whom file modes do not stop: these take away the two rights that let
// root read and write what its mode forbids, so that a file of mode 000 is as unreadable to
// the program under test as it is to a user.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veltor_test {

// This process (and what it starts) no longer passes over file modes; false when the system
// refused (then the modes may not hold, and a case that needs them skips).
inline bool DropFileAccessOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    data[CAP_TO_INDEX(capability)].permitted &= ~CAP_TO_MASK(capability);
    data[CAP_TO_INDEX(capability)].inheritable &= ~CAP_TO_MASK(capability);
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// The programs this process starts from now on run without the two rights (root's programs
// take their rights from this bound at their start); this process keeps them.
inline bool DropFileAccessOverrideForChildren() {
  return ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

}  // namespace veltor_test
