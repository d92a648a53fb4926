#pragma once
// viz::msg_write_stream: the expansion sink that writes a message into an
// output stream. While it lives the stream's exception mask is empty, so a
// failing stream never raises in the middle of a message (an error text is
// usually being written because something already went wrong); the mask is
// put back, without raising, when the sink goes away. Parameters that no
// placeholder used are appended as "; $NAME$=value", multi-line values on
// lines of their own.

#include <cstddef>
#include <cstdint>

#include "viz/base/ios_base.hpp"
#include "viz/base/message_list.hpp"

namespace viz {

class msg_write_stream : public msg_parameter::out_ifc {
 public:
  // os must outlive the sink. A stream with a buffer starts in the good
  // state.
  explicit msg_write_stream(ostream& os);
  ~msg_write_stream() override;

  // False at once when the stream is not good; otherwise the stream's
  // unformatted write, true when the stream is still good afterwards.
  bool write(const char* p_src, size_t byte_sz) override;
  bool remainder(const char* p_name, uint32_t name_sz, const char* p_value,
                 uint32_t value_sz) override;

 private:
  struct saved_mask {
    ostream* p_stream_;
    ios_base::iostate mask_;
  };
  saved_mask out_str_store_;
  ostream* const postr_;
  bool multiline_remainder_;
};

}  // namespace viz
