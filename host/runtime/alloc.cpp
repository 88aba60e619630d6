// The process-wide allocation functions: a failed allocation never throws or
// returns null to the program, it ends the process with the memory report.
// The nothrow forms keep their contract (null), since their callers asked.
#include <cstdlib>
#include <new>

#include "host/runtime/fatal.h"

namespace {

void* allocateOrDie(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  qw::rt::allocationFailed(size);
}

void* allocateAlignedOrDie(std::size_t size, std::align_val_t alignment) noexcept {
  auto align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  std::size_t rounded = (size + align - 1) / align * align;
  if (rounded == 0) rounded = align;
  if (void* p = std::aligned_alloc(align, rounded)) return p;
  qw::rt::allocationFailed(size);
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrDie(size); }
void* operator new[](std::size_t size) { return allocateOrDie(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAlignedOrDie(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAlignedOrDie(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
