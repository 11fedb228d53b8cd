#pragma once
// A large scratch buffer in an anonymous mapping aligned for transparent
// huge pages: a request that fills tens of MB of buffers (inflated grids,
// whole grid files) then takes a few large page faults instead of thousands
// of small ones, which cost more than the data they bring. The contents
// start as zeros. Under AddressSanitizer it is an ordinary heap block, so
// that a write past its end is caught.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <class T>
class HugeBuffer {
 public:
  HugeBuffer() = default;
  // Room for n elements; throws std::bad_alloc when there is none.
  explicit HugeBuffer(size_t n) : n_(n) {
    if (n == 0) return;
#if defined(__SANITIZE_ADDRESS__)
    data_ = new T[n]();
#else
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t bytes = (n * sizeof(T) + kHuge - 1) & ~(kHuge - 1);
    length_ = bytes + kHuge;
    base_ = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      throw std::bad_alloc();
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base_) + kHuge - 1) & ~(kHuge - 1);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    data_ = reinterpret_cast<T*>(aligned);
#endif
  }
  ~HugeBuffer() { release(); }
  HugeBuffer(HugeBuffer&& o) noexcept { *this = std::move(o); }
  HugeBuffer& operator=(HugeBuffer&& o) noexcept {
    if (this != &o) {
      release();
      std::swap(data_, o.data_);
      std::swap(n_, o.n_);
      std::swap(base_, o.base_);
      std::swap(length_, o.length_);
    }
    return *this;
  }
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;

  T* data() const { return data_; }
  size_t size() const { return n_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void release() {
#if defined(__SANITIZE_ADDRESS__)
    delete[] data_;
#else
    if (base_) munmap(base_, length_);
#endif
    data_ = nullptr;
    base_ = nullptr;
    n_ = length_ = 0;
  }

  T* data_ = nullptr;
  size_t n_ = 0;
  void* base_ = nullptr;
  size_t length_ = 0;
};
