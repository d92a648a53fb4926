#pragma once

// viz::array: a view of a contiguous range, given by a start and an end
// pointer. It owns nothing; the range must outlive the view.

#include <cstddef>

namespace viz {

template <class T>
class array {
 public:
  typedef T value_type;
  typedef T* iterator;
  typedef T* const_iterator;

  array() noexcept : begin_(nullptr), end_(nullptr) {}
  array(T* first, T* last) noexcept : begin_(first), end_(last) {}
  array(T* first, std::size_t n) noexcept : begin_(first), end_(first + n) {}

  T* begin() const noexcept { return begin_; }
  T* end() const noexcept { return end_; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const noexcept { return begin_ == end_; }
  T& operator[](std::size_t i) const noexcept { return begin_[i]; }

 private:
  T* begin_;
  T* end_;
};

}  // namespace viz
