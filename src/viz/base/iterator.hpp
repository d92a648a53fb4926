#pragma once

// viz::back_insert_iterator: an output iterator that appends what is assigned
// to it with the container's push_back (a character to a string, an element
// to a vector). The container must outlive the iterator.

#include <cstddef>
#include <iterator>

namespace viz {

template <class Container>
class back_insert_iterator {
 public:
  typedef std::output_iterator_tag iterator_category;
  typedef void value_type;
  typedef void difference_type;
  typedef void pointer;
  typedef void reference;
  typedef Container container_type;

  explicit back_insert_iterator(Container& c) noexcept : container_(&c) {}

  back_insert_iterator& operator=(const typename Container::value_type& v) {
    container_->push_back(v);
    return *this;
  }
  back_insert_iterator& operator*() noexcept { return *this; }
  back_insert_iterator& operator++() noexcept { return *this; }
  back_insert_iterator& operator++(int) noexcept { return *this; }

 private:
  Container* container_;  // borrowed
};

template <class Container>
back_insert_iterator<Container> back_inserter(Container& c) noexcept {
  return back_insert_iterator<Container>(c);
}

}  // namespace viz
