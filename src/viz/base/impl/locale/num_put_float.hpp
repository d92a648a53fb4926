#pragma once
// Floating-point insertion shared by the num_put facets (char and wchar_t):
// writeFloat makes the narrow text, then the locale's decimal point and
// grouping are put in and the text is written with fill and adjustment.
// Instantiated for the two ostreambuf_iterator types.

#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"

namespace viz {
namespace impl {

// ma serves the temporary strings. Sets the stream's width to 0.
template <class C, class Iter>
Iter doPutFloat(Iter s, ios_base& f, C fill, allocator& ma, double v);
template <class C, class Iter>
Iter doPutFloat(Iter s, ios_base& f, C fill, allocator& ma, long double v);

// Writes text [first, last) with fill up to the stream's width (read and
// reset to 0 here): left puts the fill after the text, internal after a
// leading sign (and after a leading "0x"/"0X" when hex_prefix), anything
// else in front.
template <class C, class Iter>
Iter copyAndFill(Iter s, ios_base& f, C fill, const C* first, const C* last, bool hex_prefix);

}  // namespace impl
}  // namespace viz
