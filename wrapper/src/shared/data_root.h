#pragma once

#include <string>

namespace com::quandrel::veltor::utils {

// The one data folder of the SDK library and the runtime program:
// $XDG_DATA_HOME/VelTor, else $HOME/.local/share/VelTor, else the password
// database's home directory + "/.local/share/VelTor". Both deliverables compile
// this same function so they can never disagree; it never creates the folder.
std::string DataRoot();

}  // namespace com::quandrel::veltor::utils
