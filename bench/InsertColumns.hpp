/*
 * Fills the column arrays once in the constructor and hands a statement pointers straight into
 * them, so the object should outlive every execution that uses the bindings, and its vectors must
 * not be resized meanwhile.
 */
#pragma once
// The rows the insert benchmarks bind: (INT, BIGINT, packed DECIMAL(18,2),
// VARCHAR(40), TIMESTAMP), one column-wise array each, with a NULL BIGINT
// now and then. Header-only; for benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

struct InsertColumns {
  int rows;
  std::vector<std::int32_t> a;
  std::vector<std::int64_t> b;
  std::vector<unsigned char> c;  // 10 bytes a row
  std::vector<char> d;           // 40 bytes a row
  std::vector<SQL_TIMESTAMP_STRUCT> e;
  // Stored column after column: the entry for column j (from 0) and row r is at j * rows + r.
  std::vector<TROBIX_Length> indicators;  // five columns of `rows`
  // Precision sits in the second byte and scale in the lowest: 0x40001202.
  TROBIX_Length decimalCode = 0x40000000 + 256 * 18 + 2;

  // Needs n of at least 1, because bind takes the address of indicator elements.
  explicit InsertColumns(int n)
      : rows(n),
        a(static_cast<std::size_t>(n)),
        b(static_cast<std::size_t>(n)),
        c(10u * static_cast<std::size_t>(n)),
        d(40u * static_cast<std::size_t>(n), 'x'),
        e(static_cast<std::size_t>(n)),
        indicators(5u * static_cast<std::size_t>(n)) {
    const std::size_t rowsCount = static_cast<std::size_t>(n);
    for (int r = 0; r < n; ++r) {
      const std::size_t k = static_cast<std::size_t>(r);
      a[k] = r;
      // Passes the 32-bit range from row 2048 on (2048 << 20 is 2^31).
      b[k] = std::int64_t(r) << 20;
      // The first seven bytes stay zero; digits 12345 with sign C give 123.45 at scale 2.
      c[k * 10 + 7] = 0x12;
      c[k * 10 + 8] = 0x34;
      c[k * 10 + 9] = 0x5C;
      e[k].year = 2024;
      e[k].month = 2;
      e[k].day = 29;
      e[k].hour = static_cast<std::uint16_t>(r % 24);
      indicators[k] = 4;
      // Rows 0, 97, 194 and so on are NULL.
      indicators[rowsCount + k] = r % 97 == 0 ? -1 : 8;
      indicators[2u * rowsCount + k] = decimalCode;
      // Lengths run from 10 to 40, so row 30 fills its 40-byte slot exactly.
      indicators[3u * rowsCount + k] = 10 + r % 31;
      indicators[4u * rowsCount + k] = 16;
    }
  }
  bool bind(TROBIX::PreparedStatement& s) {
    const std::size_t n = static_cast<std::size_t>(rows);
    // Stops at the first call that fails; bindings made before it are not undone.
    return s.setRowArraySize(rows) == TROBIX_OK &&
           s.bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), &indicators[0], 0, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(2, TROBIX_HOSTTYPE_INT8, b.data(), &indicators[n], 0, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(3, TROBIX_HOSTTYPE_DECIMAL, c.data(), &indicators[2u * n], decimalCode, 0, 0, false) ==
               TROBIX_OK &&
           s.bindParameter(4, TROBIX_HOSTTYPE_ASCII, d.data(), &indicators[3u * n], 40, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, e.data(), &indicators[4u * n], 0, 0, 0, false) ==
               TROBIX_OK;
  }
};
