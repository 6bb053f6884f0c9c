// A fixed-size array that starts as zero bytes, taken from calloc. A large one comes straight
// from the system as pages mapped only when first touched, so a machine that uses little of
// its address space (a test, a fuzz input) costs little to make.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/machine_side.h"

namespace pc {

// T's all-zero bytes must be its zero value (integers; pointers on every target we build).
template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit ZeroedArray(size_t size) {
    // The element may itself be a pointer: its size is the one meant.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    data_.reset(static_cast<T*>(std::calloc(size, sizeof(T))));
    if (!data_) throw std::bad_alloc();
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> data_;
};

}  // namespace pc
