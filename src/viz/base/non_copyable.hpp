#pragma once

// Base of classes whose objects are never copied (facets, locale
// implementations, buffers that own memory).

namespace viz {

class non_copyable {
 protected:
  non_copyable() = default;
  ~non_copyable() = default;

 public:
  non_copyable(const non_copyable&) = delete;
  non_copyable& operator=(const non_copyable&) = delete;
};

}  // namespace viz
