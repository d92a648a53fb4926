#pragma once
// SQLite calls the server's functions, collations and hooks from its own C
// frames, which no exception may cross: these wrappers end each call there,
// an exception becoming the statement's error.

#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace TestServer {

template <class Body>
void runGuarded(sqlite3_context* context, const Body& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& e) {
    const std::string text = std::string("internal error: ") + e.what();
    sqlite3_result_error(context, text.c_str(), -1);
  } catch (...) {
    sqlite3_result_error(context, "internal error", -1);
  }
}

// A scalar or aggregate step function of SQL.
template <void (*Function)(sqlite3_context*, int, sqlite3_value**)>
void guardedFunction(sqlite3_context* context, int count, sqlite3_value** values) noexcept {
  runGuarded(context, [&] { Function(context, count, values); });
}

// An aggregate's final function.
template <void (*Function)(sqlite3_context*)>
void guardedFinal(sqlite3_context* context) noexcept {
  runGuarded(context, [&] { Function(context); });
}

// A collation cannot fail: one that throws compares the bytes.
template <int (*Compare)(void*, int, const void*, int, const void*)>
int guardedCollation(void* data, int sizeA, const void* a, int sizeB, const void* b) noexcept {
  try {
    return Compare(data, sizeA, a, sizeB, b);
  } catch (...) {
    const int common = std::memcmp(a, b, static_cast<std::size_t>(sizeA < sizeB ? sizeA : sizeB));
    return common != 0 ? common : sizeA - sizeB;
  }
}

}  // namespace TestServer
