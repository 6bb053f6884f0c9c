// The web edition's calloc (src/host/web/fresh_calloc.cpp), built with emscripten and run by
// node: every block comes back zero, whether its memory was in use before, is fresh past the
// heap's break, or is some of each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

int failures = 0;

void expectZero(const unsigned char* block, size_t bytes, const char* what, size_t size) {
  if (!block) {
    std::printf("FAIL %s (%zu bytes): no block\n", what, size);
    ++failures;
    return;
  }
  for (size_t i = 0; i < bytes; ++i) {
    if (block[i] != 0) {
      std::printf("FAIL %s (%zu bytes): byte %zu is %d\n", what, size, i, block[i]);
      ++failures;
      return;
    }
  }
}

unsigned char* dirtied(size_t bytes) {
  auto* p = static_cast<unsigned char*>(std::malloc(bytes));
  if (p) std::memset(p, 0xA5, bytes);
  return p;
}

}  // namespace

int main() {
  std::vector<void*> kept;
  for (const size_t size : {size_t(1), size_t(24), size_t(1000), size_t(70000), size_t(1) << 20}) {
    // Memory written and given back, then asked for again: the allocator hands out the same.
    std::free(dirtied(size));
    auto* again = static_cast<unsigned char*>(std::calloc(size, 1));
    expectZero(again, size, "reused", size);
    kept.push_back(again);
    // Fresh memory, past what has been handed out so far.
    auto* fresh = static_cast<unsigned char*>(std::calloc(1, size));
    expectZero(fresh, size, "fresh", size);
    kept.push_back(fresh);
  }
  // A block that starts in memory just given back at the top of the heap and goes on past
  // the break.
  std::free(dirtied(size_t(3) << 20));
  const size_t straddling = size_t(8) << 20;
  auto* both = static_cast<unsigned char*>(std::calloc(straddling / 4, 4));
  expectZero(both, straddling, "straddling", straddling);
  kept.push_back(both);
  // A size that does not fit is refused, not wrapped around. (The block is printed: the
  // compiler may take an allocation that is only compared with null for one that succeeded.)
  volatile size_t huge = SIZE_MAX / 2;
  void* refused = std::calloc(huge, 4);
  if (refused != nullptr) {
    std::printf("FAIL an overflowing size gave a block at %p\n", refused);
    ++failures;
  }
  for (void* p : kept) std::free(p);
  std::printf("%s\n", failures ? "calloc: failed" : "calloc: every block zero");
  return failures ? 1 : 0;
}
