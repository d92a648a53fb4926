/*
 * Converts text between internal characters and bytes without keeping any state, so the mbstate_t
 * argument is ignored. The char facet converts nothing: it answers noconv with both pointers where
 * they started, and the caller reads the source directly. The wchar_t facet maps one character to
 * one byte for codes 0 to 255. It stops early when the destination is full or, on output, at a
 * character outside that range, and from_next and to_next then show how far it got.
 */
#include "viz/base/codecvt.hpp"

#include <climits>

namespace viz {

namespace {

// min(max, end - from) as an int; a reversed range counts as empty.
int boundedLength(const char* from, const char* end, size_t max) {
  // The order is tested before subtracting, because a negative difference cast to size_t would
  // become a huge length.
  const size_t avail = end > from ? static_cast<size_t>(end - from) : 0;
  size_t n = avail < max ? avail : max;
  // The result type is int, so a longer count is clamped: with 3000000000 bytes available and a
  // larger max, the answer is 2147483647.
  if (n > static_cast<size_t>(INT_MAX)) n = INT_MAX;
  return static_cast<int>(n);
}

}  // namespace

// ---- codecvt<char, char, mbstate_t> ----

codecvt<char, char, std::mbstate_t>::~codecvt() {}

codecvt_base::result codecvt<char, char, std::mbstate_t>::do_out(state_type&, const char* from,
                                                                 const char*,
                                                                 const char*& from_next, char* to,
                                                                 char*, char*& to_next) const {
  // Neither pointer advances, since nothing is read or written under noconv.
  from_next = from;
  to_next = to;
  return noconv;
}

codecvt_base::result codecvt<char, char, std::mbstate_t>::do_in(state_type&, const char* from,
                                                                const char*, const char*& from_next,
                                                                char* to, char*,
                                                                char*& to_next) const {
  from_next = from;
  to_next = to;
  return noconv;
}

codecvt_base::result codecvt<char, char, std::mbstate_t>::do_unshift(state_type&, char* to, char*,
                                                                     char*& to_next) const {
  to_next = to;
  return noconv;
}

int codecvt<char, char, std::mbstate_t>::do_encoding() const noexcept { return 1; }
bool codecvt<char, char, std::mbstate_t>::do_always_noconv() const noexcept { return true; }
int codecvt<char, char, std::mbstate_t>::do_max_length() const noexcept { return 1; }

int codecvt<char, char, std::mbstate_t>::do_length(state_type&, const char* from, const char* end,
                                                   size_t max) const {
  // One byte is one character here, so max limits both alike.
  return boundedLength(from, end, max);
}

// ---- codecvt<wchar_t, char, mbstate_t> ----

codecvt<wchar_t, char, std::mbstate_t>::~codecvt() {}

codecvt_base::result codecvt<wchar_t, char, std::mbstate_t>::do_out(
    state_type&, const wchar_t* from, const wchar_t* from_end, const wchar_t*& from_next, char* to,
    char* to_limit, char*& to_next) const {
  // This stands unless the loop stops early, so an empty range gives ok even when the destination
  // has no room.
  result r = ok;
  while (from < from_end) {
    // Room is tested before the character. With a full destination, an unconvertible character
    // therefore gives partial first, and error only once the caller resumes with more room.
    if (to >= to_limit) {
      r = partial;
      break;
    }
    // A character without a one-byte form is reported, never cut to its
    // low byte.
    if (*from < 0 || *from > 255) {
      r = error;
      break;
    }
    *to++ = static_cast<char>(static_cast<unsigned char>(*from++));
  }
  // After partial or error, from_next is the first character not converted and to_next is one past
  // the last byte stored. For 'o', 'k', 0x141 with ample room, both have moved by two.
  from_next = from;
  to_next = to;
  return r;
}

codecvt_base::result codecvt<wchar_t, char, std::mbstate_t>::do_in(state_type&, const char* from,
                                                                   const char* from_end,
                                                                   const char*& from_next,
                                                                   wchar_t* to, wchar_t* to_limit,
                                                                   wchar_t*& to_next) const {
  result r = ok;
  // There is no error result in this direction, as each byte value has a wide character. The step
  // through unsigned char makes 0xE9 become 233 instead of a negative value where char is signed.
  while (from < from_end) {
    if (to >= to_limit) {
      r = partial;
      break;
    }
    *to++ = static_cast<wchar_t>(static_cast<unsigned char>(*from++));
  }
  from_next = from;
  to_next = to;
  return r;
}

codecvt_base::result codecvt<wchar_t, char, std::mbstate_t>::do_unshift(state_type&, char* to,
                                                                        char*,
                                                                        char*& to_next) const {
  // With no shift state there is no closing sequence to write.
  to_next = to;
  return noconv;
}

// A positive value promises a fixed number of bytes per character.
int codecvt<wchar_t, char, std::mbstate_t>::do_encoding() const noexcept { return 1; }
bool codecvt<wchar_t, char, std::mbstate_t>::do_always_noconv() const noexcept { return true; }
int codecvt<wchar_t, char, std::mbstate_t>::do_max_length() const noexcept { return 1; }

int codecvt<wchar_t, char, std::mbstate_t>::do_length(state_type&, const char* from,
                                                      const char* end, size_t max) const {
  return boundedLength(from, end, max);
}

}  // namespace viz
