#pragma once

#include <new>
#include <utility>

namespace com::quandrel::veltor::utils {

// Holds an object that is built once and never destroyed. Detached threads of the library
// may still run while the process exits, so process-wide state must outlive every static
// destructor.
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace com::quandrel::veltor::utils
