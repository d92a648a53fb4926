#include "kardo/src/krn/dptrc/zemxxpr.h"

#include <stdlib.h>
#include <string.h>

#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/dptrc/dptracei.h"

namespace {

#include "kardo/src/krn/dptrc/zemxxprtab.inc"

constexpr unsigned kHeaderSize = 80;
const char kDashes[] =
    "------------------------------------------------------------------------";

struct Marker {
  const char* text;
  size_t length;
};
const Marker kStartMarkers[] = {{"SID:ANON:", 9}, {"SID%3aANON%3a", 13}};
const Marker kEndMarkers[] = {{"-ATT", 4}, {"-NEW", 4}};

// The hiding state carries from line to line; reset for each dump.
struct Hiding {
  bool open = false;
  long start = 0;
  long end = -1;
} hiding;

char ptr_text[64];

typedef int (*Converter)(int);

bool markerAt(const unsigned char* area, unsigned len, unsigned i, const Marker* markers, size_t count,
              size_t* length) {
  for (size_t m = 0; m < count; ++m) {
    const size_t n = markers[m].length;
    // At least one byte must follow the marker.
    if (static_cast<size_t>(len) - i > n && memcmp(area + i, markers[m].text, n) == 0) {
      *length = n;
      return true;
    }
  }
  return false;
}

bool hiddenAt(const unsigned char* area, unsigned len, unsigned i) {
  if (!dptrc_impl::dpTrcHidingActive.load()) return false;
  size_t n;
  if (!hiding.open && markerAt(area, len, i, kStartMarkers, 2, &n)) {
    hiding.open = true;
    hiding.start = i;
    hiding.end = -1;
  }
  if (hiding.open && hiding.end == -1 && markerAt(area, len, i, kEndMarkers, 2, &n))
    hiding.end = static_cast<long>(i + n);
  return hiding.open && static_cast<long>(i) >= hiding.start && (hiding.end == -1 || static_cast<long>(i) < hiding.end);
}

void dumpLine(FILE* hdl, const unsigned char* area, const void* shownBase, unsigned len, unsigned first,
              Converter conv, unsigned convOffset) {
  char line[160];
  size_t n = static_cast<size_t>(snprintf(line, sizeof line, "%p  %6.6d  ",
                                          static_cast<const void*>(static_cast<const char*>(shownBase) + first),
                                          static_cast<int>(first)));
  char chars[17];
  for (unsigned k = 0; k < 16; ++k) {
    const unsigned i = first + k;
    if (i >= len) {
      memcpy(line + n, "  ", 2);
      chars[k] = ' ';
    } else if (hiddenAt(area, len, i)) {
      memcpy(line + n, "xx", 2);
      chars[k] = '.';
    } else {
      snprintf(line + n, 3, "%02x", area[i]);
      const int c = i < convOffset ? area[i] : conv(area[i]);
      chars[k] = c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
    }
    n += 2;
    if (k % 4 == 3) line[n++] = ' ';
  }
  chars[16] = '\0';
  snprintf(line + n, sizeof line - n, "|%s|\n", chars);
  if (hiding.open && hiding.end != -1 && hiding.end <= static_cast<long>(first + 16)) hiding.open = false;
  DpTrcNoTi(hdl, "%s", line);
}

// Dumps `area`, showing the addresses of `shownBase` (the caller's area when
// the bytes come from a masked copy).
void printBin(FILE* hdl, const char* title, const unsigned char* area, const void* shownBase, unsigned len, int convert,
              unsigned convOffset) {
  if (area == nullptr || len == 0) return;
  Converter conv;
  switch (convert) {
    case 0: conv = PrEcho; break;
    case 1: conv = PrToAscii; break;
    case 2: conv = PrToEbcdic; break;
    default: return;
  }
  DpLock();
  const int oldEntLev = EntLev;
  EntLev = 2;
  hiding = Hiding{};
  DpTrcNoTi(hdl, "Adresse   Offset  %s\n", title != nullptr ? title : "");
  DpTrcNoTi(hdl, "%s\n", kDashes);
  for (unsigned first = 0; first < len; first += 16) dumpLine(hdl, area, shownBase, len, first, conv, convOffset);
  DpTrcNoTi(hdl, "%s\n", kDashes);
  EntLev = oldEntLev;
  DpUnlock();
}

// Sets up to `count` bytes at `offset` to `mask`, within the copy.
void maskBytes(unsigned char* copy, unsigned len, unsigned offset, unsigned count, unsigned char mask) {
  for (unsigned i = 0; i < count && offset + i < len; ++i) copy[offset + i] = mask;
}

void appc(FILE* hdl, const char* title, const void* area, unsigned len, int convert, bool withHeader) {
  if (area == nullptr) return;
  const unsigned char mask = convert == 1 ? 0xE7 : convert == 2 ? 0xEC : 'X';
  unsigned char* copy = static_cast<unsigned char*>(malloc(len > 0 ? len : 1));
  if (copy == nullptr) return;
  memcpy(copy, area, len);
  if (withHeader && len >= 2) {
    switch (copy[1]) {
      case 0xC9:
        if (len > kHeaderSize) maskBytes(copy, len, kHeaderSize, 8, 'X');
        break;
      case 0xCA:
        if (len >= 420) {
          if (copy[0] <= 4)
            maskBytes(copy, len, 78 + 228, 8, 'X');
          else if (len > 30 && (copy[30] & 0x04) != 0)
            maskBytes(copy, len, len - 340 + 228, 8, 'X');
        }
        break;
      case 0x11:
        maskBytes(copy, len, 48, 8, 'X');
        break;
      default:
        break;
    }
    if (len <= kHeaderSize) {
      printBin(hdl, title, copy, area, len, 0, 0);
      free(copy);
      return;
    }
  }
  const unsigned data = withHeader ? kHeaderSize : 0;
  static const unsigned char kConn[4] = {0xC3, 0xD6, 0xD5, 0xD5};
  if (len >= data + 4 && memcmp(copy + data, kConn, 4) == 0) maskBytes(copy, len, data + 27, 8, mask);
  printBin(hdl, title, copy, area, len, convert, data);
  free(copy);
}

}  // namespace

extern "C" {

void PrBinAll(FILE* tf, const char* title, const void* area, unsigned len, int convert) {
  printBin(tf, title, static_cast<const unsigned char*>(area), area, len, convert, 0);
}

void PrAppcAll(FILE* tf, const char* title, const void* area, unsigned len, int convert) {
  appc(tf, title, area, len, convert, true);
}

void PrAppc2All(FILE* tf, const char* title, const void* area, unsigned len, int convert) {
  appc(tf, title, area, len, convert, false);
}

char* PrPtrToStr(const void* ptr) {
  snprintf(ptr_text, sizeof ptr_text, "%p", ptr);
  return ptr_text;
}

int PrEcho(int c) { return c; }
int PrToAscii(int c) { return ct_ebcdic_to_ascii[c & 0xFF]; }
int PrToEbcdic(int c) { return ct_ascii_to_ebcdic[c & 0xFF]; }

}  // extern "C"
