// A joinable thread with an explicit stack size and a report name. Unlike
// std::thread, creation reports the system's error as a value instead of
// throwing, so the caller decides how fatal it is.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "host/runtime/fatal.h"
#include "host/runtime/result.h"

namespace qw::rt {

struct ThreadSettings {
  std::string name;
  std::size_t stackSize = 0;
};

struct SystemError {
  int code = 0;
  std::string describe() const;  // "Resource temporarily unavailable (os error 11)"
};

class Thread {
 public:
  Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();  // a thread never joined is detached

  Result<int, SystemError> join();

  template <typename Body>
  static Result<Thread, SystemError> spawn(const ThreadSettings& settings, Body body);

 private:
  explicit Thread(pthread_t handle) : handle_(handle), joinable_(true) {}
  static Result<Thread, SystemError> start(const ThreadSettings& settings, void* (*entry)(void*), void* arg);

  pthread_t handle_{};
  bool joinable_ = false;
};

template <typename Body>
Result<Thread, SystemError> Thread::spawn(const ThreadSettings& settings, Body body) {
  struct Start {
    std::string name;
    Body body;
  };
  auto start = std::make_unique<Start>(Start{settings.name, std::move(body)});
  auto entry = [](void* arg) -> void* {
    std::unique_ptr<Start> own(static_cast<Start*>(arg));
    setThreadName(own->name);
    own->body();
    return nullptr;
  };
  auto result = Thread::start(settings, entry, start.get());
  if (result) start.release();  // the thread owns it now
  return result;
}

}  // namespace qw::rt
