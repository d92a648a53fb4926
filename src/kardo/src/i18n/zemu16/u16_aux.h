#pragma once
// Diagnostics of the library's UTF-16 interface. Messages are assembled in a
// buffer of 1,024 bytes under a header "--- Unicode interface [file line n]
// pid = p time = t:" and handed to the trace function (standard error by
// default). The first message of the process also carries the command line
// set with u16_set_cmdline.
//
// The level and the trace function are process-wide; set them before other
// threads trace. At level none nothing is written, except by
// u16_set_trace, u16_traceFopen and dbgAlignCheckStringU16.

#include <stddef.h>
#include <stdio.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { none = 0, low = 1, medium = 4, high = 16 } NlsuiTraceLevel;
typedef void (*TRACE_FUNC_T)(const char* text, int length);
typedef char u16_cmdline_buf_t[257];

extern NlsuiTraceLevel u16_trace_level;
extern TRACE_FUNC_T u16_trace_func;
extern u16_cmdline_buf_t u16_cmdline;
extern int u16_cmdline_traced;

// Sets the level and, when p is not null, the trace function, then reports
// the new level (not when going to none from medium or below).
void u16_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l);
// Keeps the first 256 bytes for the first message.
void u16_set_cmdline(const char* cmdline);
// Assembles one message and hands it on, whatever the level.
void u16_traceMsg(const char* msg, const char* fileId, int line, int endMsg);
void u16_endTraceMsg(void);
// Writes the text and a newline to standard error.
void u16_trace_to_stderr(const char* buffer, int number_of_chars);

void u16_array_short(const char* constant, const char* function_name, const char* array_name, const char* file_name,
                     int line);
// Always sets errno to ENOMEM; reports when the level is not none.
void u16_malloc_error(const char* function_name, const char* file_name, int line);
void u16_internalErrorMsg(const char* fileId, int line);
void u16_traceFopen(const char* wpath, int fd, const char* funcId, const char* fileId, int line);
// Reported at level medium and high only.
void u16_unknownFormatStr(const utf16_t* format, utf16_t spec, const char* file_name, int line);
// Explains invalid UTF-8 in src: decodes it again (into dest, at most len
// units, when dest is given) to find the bad bytes, and dumps them.
void u16_utf8conv_error(utf16_t* dest, const char* src, size_t len, const char* fileId, int line,
                        const char* funcId);
// Reports an odd address; returns str.
const utf16_t* dbgAlignCheckStringU16(const utf16_t* str);

// Dump lines, each handed to the trace function on its own.
void u16_charDump(const utf16_t* charAddr, size_t charLen);
void u16_rawDump(const void* rawAddr, size_t rawLen);
void u16_rawStrDump(const char* rawAddr);
void u16_rawAndCharDump(const unsigned char* bytes_read, const utf16_t* wcs, const utf16_t* wp);
void u16_rawFileDumpOpt(FILE* stream);

#ifdef __cplusplus
}
#endif
