// Number insertion: every integer, boolean, pointer and floating-point value
// written to a stream goes through the num_put facet the stream cached.

#include "viz/base/impl/ostream_guard.hpp"
#include "viz/base/num_put.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace impl {

template <class V>
basic_ostream<char>& ostreamInsert(basic_ostream<char>& os, V value) {
  if (!OstreamAccess::sentry(os)) return os;
  guardedStreamOp(os, [&] {
    const char fill = os.fill();
    const basic_ios<char>::num_put_type* facet = os.get_num_type();
    if (facet == nullptr) throwNullPointer(kIosSourceFile, __LINE__);
    // A null buffer makes the iterator fail at once.
    const ostreambuf_iterator<char> it(os.rdbuf());
    if (facet->put(it, os, fill, value).failed()) {
      os.setstate(ios_base::badbit);
    } else {
      OstreamAccess::unitsync(os);
    }
  });
  return os;
}

template basic_ostream<char>& ostreamInsert<bool>(basic_ostream<char>&, bool);
template basic_ostream<char>& ostreamInsert<long>(basic_ostream<char>&, long);
template basic_ostream<char>& ostreamInsert<unsigned long>(basic_ostream<char>&, unsigned long);
template basic_ostream<char>& ostreamInsert<long long>(basic_ostream<char>&, long long);
template basic_ostream<char>& ostreamInsert<unsigned long long>(basic_ostream<char>&,
                                                                unsigned long long);
template basic_ostream<char>& ostreamInsert<const void*>(basic_ostream<char>&, const void*);
template basic_ostream<char>& ostreamInsert<double>(basic_ostream<char>&, double);
template basic_ostream<char>& ostreamInsert<long double>(basic_ostream<char>&, long double);

}  // namespace impl
}  // namespace viz
