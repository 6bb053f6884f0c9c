// calloc that clears only memory that has been in use. The C library's calloc clears every
// block it hands out, and in WebAssembly that touches every page of the machine's and the
// card's megabyte of memory before the program starts (the browser maps a page of the
// module's memory at its first touch, as the system does natively for calloc's large
// blocks). Memory at or past the heap's break has never been handed out: it is zero, as all
// of a module's memory is at the start and as memory.grow adds it, and the allocator never
// gives memory back below the break (its heap cannot shrink).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" void* calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  const auto* fresh = static_cast<const char*>(sbrk(0));
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) return nullptr;
  // Only the part below the old break can hold what an earlier block left there.
  const std::size_t used =
      fresh <= block ? 0 : std::min<std::size_t>(bytes, std::size_t(fresh - block));
  std::memset(block, 0, used);
  return block;
}
