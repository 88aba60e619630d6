// The process-wide allocation functions: a failed allocation never throws or
// returns null to the program, it ends the process with the memory report.
// The nothrow forms keep their contract (null), since their callers asked.
#include <cstdlib>
#include <new>

#include "host/runtime/fatal.h"

namespace {

void* tryAllocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

// aligned_alloc wants a size that is a multiple of the alignment; a size too
// close to the top to be rounded up is one the system cannot give either.
void* tryAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  auto align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  std::size_t padded = 0;
  if (__builtin_add_overflow(size, align - 1, &padded)) return nullptr;
  std::size_t rounded = padded / align * align;
  if (rounded == 0) rounded = align;
  return std::aligned_alloc(align, rounded);
}

void* allocateOrDie(std::size_t size) noexcept {
  if (void* p = tryAllocate(size)) return p;
  qw::rt::allocationFailed(size);
}

void* allocateAlignedOrDie(std::size_t size, std::align_val_t alignment) noexcept {
  if (void* p = tryAllocateAligned(size, alignment)) return p;
  qw::rt::allocationFailed(size);
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrDie(size); }
void* operator new[](std::size_t size) { return allocateOrDie(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAlignedOrDie(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAlignedOrDie(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return tryAllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return tryAllocateAligned(size, a);
}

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
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
