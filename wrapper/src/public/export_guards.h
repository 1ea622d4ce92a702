#pragma once

#include <cstring>

namespace com::quandrel::veltor::wrapper {

// Argument rules the exports share.
inline bool IsEmptyText(const char* text) { return text == nullptr || text[0] == '\0'; }

// Exports that change an applet need an id of at least 16 bytes.
inline bool IsStrictAppId(const char* appid) { return appid != nullptr && std::strlen(appid) >= 16; }

inline bool IsLooseAppId(const char* appid) { return !IsEmptyText(appid); }

}  // namespace com::quandrel::veltor::wrapper
