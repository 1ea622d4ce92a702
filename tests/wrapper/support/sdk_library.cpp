/*
 * Loads the shared library and fills one function pointer per listed name, throwing on the first
 * failure, so a constructed object has its complete set of pointers.
 */
#include "sdk_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace veltor_test {

// RTLD_NOW makes unresolved functions fail here rather than at their first call.
SdkLibrary::SdkLibrary(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
#define VELTOR_RESOLVE_MEMBER(name) name = reinterpret_cast<decltype(name)>(Symbol(#name));
  VELTOR_SDK_FUNCTIONS(VELTOR_RESOLVE_MEMBER)
#undef VELTOR_RESOLVE_MEMBER
}

void* SdkLibrary::Symbol(const char* name) const {
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing export: ") + name);
  return symbol;
}

}  // namespace veltor_test
