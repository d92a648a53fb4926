#pragma once
// Classes and simple case mapping of UTF-16 code units after the Unicode 3.1
// character database, independent of the process locale. Each function takes
// a unit value (0 to 65535) in an int and returns an int; the class tests
// give 1 or 0. Values outside 0 to 65535 are in no table class and map to
// themselves. The data is constant: any thread may call.

#ifdef __cplusplus
extern "C" {
#endif

int isupperU16(int c);   // Lu
int islowerU16(int c);   // Ll
int isalphaU16(int c);   // Lu Ll Lt Lm Lo
int isalnumU16(int c);   // letters and Nd Nl No
int isprintU16(int c);   // assigned, but not Cc Cf Cs Co
int isgraphU16(int c);   // printable but U+0020
int ispunctU16(int c);   // printable, not alphanumeric, not U+0020
int isxdigitU16(int c);  // ASCII hex digits only
int isspaceU16(int c);
int iscntrlU16(int c);   // Cc Cf Zl Zp
int tolowerU16(int c);
int toupperU16(int c);

#ifdef __cplusplus
}
#endif
