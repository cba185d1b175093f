// Stands in front of the C library's allocator for the whole program.

#include "bench/allocations.h"

#include <cstddef>

#include <velmora/export.h>

namespace {

thread_local uint64_t allocations = 0;

}  // namespace

uint64_t velmora::bench::Allocations() { return allocations; }

void* RealMalloc(size_t size) asm("__libc_malloc");
void* RealCalloc(size_t count, size_t size) asm("__libc_calloc");
void* RealRealloc(void* block, size_t size) asm("__libc_realloc");

extern "C" KW_API void* malloc(size_t size) {
  ++allocations;
  return RealMalloc(size);
}

extern "C" KW_API void* calloc(size_t count, size_t size) {
  ++allocations;
  return RealCalloc(count, size);
}

extern "C" KW_API void* realloc(void* block, size_t size) {
  ++allocations;
  return RealRealloc(block, size);
}
