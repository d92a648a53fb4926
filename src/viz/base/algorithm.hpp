#pragma once

// The two range algorithms the streams and facets write with. Both work on
// any output iterator, including viz::ostreambuf_iterator, and return it so
// the caller can test its failed flag.

namespace viz {

// Assigns the elements of [first, last) to `out` one by one.
template <class In, class Out>
Out copy(In first, In last, Out out) {
  for (; first != last; ++first, ++out) *out = *first;
  return out;
}

// Assigns `value` n times; nothing for n of 0 or less.
template <class Out, class Size, class T>
Out fill_n(Out out, Size n, const T& value) {
  for (; n > 0; --n, ++out) *out = value;
  return out;
}

}  // namespace viz
