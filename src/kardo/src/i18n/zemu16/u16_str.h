#pragma once
// String functions of the library's Unicode interface and their byte-string
// forms (suffix RFB). So far only the reentrant byte tokenizer is here.

#ifdef __cplusplus
extern "C" {
#endif

// Reentrant tokenizer. A null s continues at *save_ptr; when both are null,
// errno becomes EINVAL and the result is null. Leading delimiters are
// skipped; at the end of the text *save_ptr becomes null and the result is
// null. Otherwise the token is ended at the next delimiter (overwritten by 0)
// and *save_ptr points behind it; when no delimiter follows, *save_ptr
// becomes null and the token is returned.
char* strtok_rRFB(char* s, const char* delim, char** save_ptr);

#ifdef __cplusplus
}
#endif
