#include "host/runtime/thread.h"

#include <cstring>

namespace qw::rt {

std::string SystemError::describe() const {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Thread::~Thread() {
  if (joinable_) ::pthread_detach(handle_);
}

Result<int, SystemError> Thread::join() {
  joinable_ = false;
  if (int rc = ::pthread_join(handle_, nullptr); rc != 0) return Err{SystemError{rc}};
  return 0;
}

Result<Thread, SystemError> Thread::start(const ThreadSettings& settings, void* (*entry)(void*), void* arg) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return Err{SystemError{rc}};
  struct AttrGuard {
    pthread_attr_t* a;
    ~AttrGuard() { ::pthread_attr_destroy(a); }
  } guard{&attr};
  if (settings.stackSize != 0) {
    if (int rc = ::pthread_attr_setstacksize(&attr, settings.stackSize); rc != 0) return Err{SystemError{rc}};
  }
  pthread_t handle;
  if (int rc = ::pthread_create(&handle, &attr, entry, arg); rc != 0) return Err{SystemError{rc}};
  // The kernel keeps 15 bytes of a name; debuggers see the cut form.
  std::string osName = settings.name.substr(0, 15);
  ::pthread_setname_np(handle, osName.c_str());
  return Thread(handle);
}

}  // namespace qw::rt
