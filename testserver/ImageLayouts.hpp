#pragma once
// The loopback server's choice of a result's row layout and the rewriting
// of a chunk's classic rows into it. A client that announced the columnar
// or row-slot layout with a set of type codes gets that layout for every
// result whose column types all lie in the set (and that the layout can
// carry); a setting picks one when both are announced.

#include <cstdint>
#include <vector>

#include "ColumnarWriter.hpp"
#include "Types.hpp"
#include "api/Communication/Protocol/Containers.hpp"

namespace Communication {
namespace Protocol {
class ResultSetPart;
}  // namespace Protocol
}  // namespace Communication

namespace TestServer {

enum class RowLayout { Classic, Columnar, RowSlot };

struct LayoutSettings {
  bool columnar = false;
  Communication::Protocol::DataTypeCodeSet columnarTypes;
  bool rowSlot = false;
  Communication::Protocol::DataTypeCodeSet rowSlotTypes;
  bool preferRowSlot = false;
  // Columnar images: offsets, IDs, extra type information, byte order.
  ImageOptions image;
};

RowLayout chooseLayout(const LayoutSettings& settings, const std::vector<ColumnType>& types);
// The field offsets the result metadata announce: the row-slot layout's,
// zeros for the others.
std::vector<std::uint16_t> fieldOffsetsOf(RowLayout layout, const std::vector<ColumnType>& types);
// The bytes a chunk of `rows` rows whose classic encoding takes `classic`
// bytes may need at most in `layout`.
std::size_t layoutBytesBound(RowLayout layout, std::size_t classic, std::size_t rows, std::size_t columns);
// Rewrites the classic rows the part holds into `layout` (part kind and
// data); `malformed` spoils the result the way the fault hook asks. False
// when the part cannot hold the rewritten rows.
bool rewriteRows(Communication::Protocol::ResultSetPart& part, RowLayout layout, const std::vector<ColumnType>& types,
                 const ImageOptions& image, bool malformed);

}  // namespace TestServer
