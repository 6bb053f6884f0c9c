// memset and memcpy as WebAssembly's bulk memory instructions (memory.fill and memory.copy),
// which the browser runs as its own native fill and copy, in place of the C library's loops
// of stores: the machine's and the card's memory are cleared at the start (calloc) and
// pictures copied at every frame. Every browser the page runs in has them.
#include <cstddef>

extern "C" {

void* memset(void* dest, int value, std::size_t count) {
  __builtin_memset(dest, value, count);
  return dest;
}

void* memcpy(void* __restrict dest, const void* __restrict source, std::size_t count) {
  __builtin_memcpy(dest, source, count);
  return dest;
}

}  // extern "C"
