#pragma once
// TROBIX::Conversion::ResultColumnSource: the rows a translator reads its
// values from (a result-set or output-parameters part held by a result set
// or statement). One reader at a time: locating a column moves the
// source's column cursor.

namespace TROBIX {
namespace Conversion {

class ResultColumnSource {
 public:
  virtual ~ResultColumnSource() = default;
  // The address of the value of 1-based `column` in the current row, or
  // null when the column lies outside the row or its width is unknown.
  virtual const unsigned char* getColumnData(int column) = 0;
};

}  // namespace Conversion
}  // namespace TROBIX
