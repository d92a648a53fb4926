#pragma once
// Hex dumps into the developer trace: sixteen bytes a line with address,
// offset, hex bytes and characters, optionally converted between EBCDIC
// (code page 273) and ISO 8859-1. While hiding is on (CTrcSetHiding), the
// bytes from an anonymous sign-on marker "SID:ANON:" (or its URL-encoded
// form) to the end marker "-ATT" or "-NEW" show as xx. The gateway request
// dumps mask passwords in a copy; the caller's area is only read.
//
// Each line is a trace line with the thread number and no time stamp; the
// dump holds the trace lock throughout.

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// convert: 0 none, 1 EBCDIC to ASCII, 2 ASCII to EBCDIC; other values
// write nothing.
void PrBinAll(FILE* tf, const char* title, const void* area, unsigned len, int convert);
// An area that starts with an 80-byte gateway request header.
void PrAppcAll(FILE* tf, const char* title, const void* area, unsigned len, int convert);
// Request data without header.
void PrAppc2All(FILE* tf, const char* title, const void* area, unsigned len, int convert);
// "%p" of ptr in a process-wide buffer.
char* PrPtrToStr(const void* ptr);
int PrEcho(int c);
int PrToAscii(int c);
int PrToEbcdic(int c);

#ifdef __cplusplus
}
#endif
