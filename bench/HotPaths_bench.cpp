// The hot paths of the client beside what the machine does without them, in
// one run: each row is a pair <row>/project and <row>/reference over the same
// input, and the program ends with a table of the median ratios
// project / reference. References: memcpy, a plain pointer walk, iconv,
// std::to_chars and std::from_chars, std::string, OpenSSL's libcrypto and zlib.
//
// Run it from a Release build; by default it takes 5 interleaved repetitions
// of every benchmark (any --benchmark_* flag given replaces the defaults).

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"
#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "kardo/src/krn/ha/haxx.h"
#include "kardo/src/krn/ha/haxxhmac.h"
#include "viz/base/allocator.hpp"
#include "viz/base/number_text.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"
#include "viz/base/string.hpp"

namespace {

using namespace Communication::Protocol;
using namespace support::legacy;

// ---- Packets ----

constexpr unsigned kCommandBytes = 100;
// The 104 is the 100 command bytes rounded up to the next multiple of 8: an argument of 100 bytes
// leaves 4 bytes of padding in the part.
constexpr unsigned kRequestBytes = kPacketHeaderSize + kSegmentHeaderSize + kPartHeaderSize + 104;

// Builds one request per pass in the same buffer: reset, one segment, one part, the command bytes,
// then the close of the part. The length check stands after the loop, so it costs no measured time
// and looks at the packet the last pass left behind.
void RequestProject(benchmark::State& state) {
  alignas(8) unsigned char buffer[512];
  char command[kCommandBytes];
  std::memset(command, 'x', sizeof command);
  for (auto _ : state) {
    // A caller's packet is a buffer the compiler knows nothing about: hide
    // its address, contents and size, or the whole build folds to constant
    // stores and the row times nothing.
    unsigned char* raw = buffer;
    // The size goes through DoNotOptimize as well, since a capacity known at compile time would
    // let the bounds checks of the packet be decided there.
    unsigned size = sizeof buffer;
    benchmark::DoNotOptimize(raw);
    benchmark::DoNotOptimize(size);
    RequestPacket packet(reinterpret_cast<RawPacket*>(raw));
    packet.reset(size);
    RequestSegment segment = packet.addSegment(MessageType_ExecuteDirect);
    Part part = segment.AddPart(PartKind_Command);
    part.AddArgument(command, kCommandBytes);
    segment.ClosePart(part);
    // Names the buffer as used and memory as changed, so the stores of this pass can't be dropped
    // as overwritten by the next one.
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  if (RequestPacket(reinterpret_cast<RawPacket*>(buffer)).getLength() != kRequestBytes)
    state.SkipWithError("unexpected request length");
}

// Copies as many bytes as the finished request has, headers and padding included: the least any
// builder of that request has to write. The source is made opaque in each pass, or its known 'x'
// bytes could be stored as constants.
void RequestReference(benchmark::State& state) {
  alignas(8) unsigned char buffer[512];
  unsigned char source[kRequestBytes];
  std::memset(source, 'x', sizeof source);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    std::memcpy(buffer, source, kRequestBytes);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
}

// A reply of one segment with one result set part of 1000 rows: INT (4
// bytes), BIGINT (8 bytes), a 20-byte string with its 1-byte length.
constexpr int kRows = 1000;
// 33 bytes a row, so 1,000 rows make 33,000 bytes of part data, already a multiple of 8.
constexpr unsigned kRowBytes = 4 + 8 + 1 + 20;

// Builds the reply that both sides of the row read, with the protocol classes themselves. The
// buffer starts with 64 bytes more than the computed size and is cut to the packet's own length at
// the end, because ReplyProject hands the vector's size to validate and ReplyReference checks the
// header lengths against it.
std::vector<unsigned char> makeReply() {
  const unsigned dataBytes = kRows * kRowBytes;
  const unsigned size = kPacketHeaderSize + kSegmentHeaderSize + kPartHeaderSize +
                        static_cast<unsigned>(paddedLength(dataBytes)) + 64;
  std::vector<unsigned char> buffer(size, 0);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(buffer.data()), size);
  packet.Init(1, 1);
  ReplySegment segment = packet.AddSegment(false);
  segment.SetFunctionCode(FunctionCode_Select);
  Part part = segment.AddPart(PartKind_ResultSet);
  char text[20];
  std::memset(text, 's', sizeof text);
  for (int r = 0; r < kRows; ++r) {
    part.AddInt4(r);
    part.AddInt8(static_cast<long>(r) * 1000003);
    // Writes the length byte 20 and then the 20 bytes, which is the layout ReplyReference walks by
    // hand.
    part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(text), sizeof text);
  }
  // The count is of rows, not of fields: three Add calls make one row, so it is set here by hand.
  // Both readers take their loop bound from it.
  part.setArgumentCount(kRows);
  segment.ClosePart(part);
  // The length is taken after ClosePart and before the resize. The vector only shrinks here, so
  // its bytes stay where they are.
  buffer.resize(packet.getLength());
  return buffer;
}

// Each pass validates the whole packet once and then reads every row through the views. The sum
// over all the fields is what keeps the reads from being optimized away.
void ReplyProject(benchmark::State& state) {
  std::vector<unsigned char> reply = makeReply();
  std::vector<unsigned char> work = reply;
  for (auto _ : state) {
    ReplyPacket packet(reinterpret_cast<RawPacket*>(work.data()));
    if (!packet.validate(static_cast<unsigned>(work.size()))) {
      state.SkipWithError("reply refused");
      break;
    }
    const Part part = packet.GetFirstSegment().getFirstPart();
    long sum = 0;
    unsigned offset = 0;
    const int rows = part.getArgumentCount();
    int r = 0;
    for (; r < rows; ++r) {
      sum += part.getInt4(static_cast<int>(offset));
      sum += part.getInt8(static_cast<int>(offset + 4));
      // Steps over the INT and the BIGINT only. getNextVariableLengthString takes the offset by
      // reference and moves it past the length byte and the text, so a row advances it by 12 + 21
      // = 33.
      offset += 12;
      unsigned length = 0;
      const unsigned char* s = part.getNextVariableLengthString(offset, length);
      if (s == nullptr) break;
      sum += s[length - 1];
    }
    // A walk that ended early would have done less work and given a flattering time, so any count
    // but 1,000 turns the run into an error, which the ratio table leaves out.
    if (r != kRows) {
      state.SkipWithError(("read " + std::to_string(r) + " rows").c_str());
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// memcpy makes the load valid at any alignment. The bytes are taken in the machine's own order,
// which is little-endian on x86-64.
std::uint32_t le32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The same walk over the raw bytes: every header length and field position
// checked against what is left, as the views do.
void ReplyReference(benchmark::State& state) {
  std::vector<unsigned char> reply = makeReply();
  for (auto _ : state) {
    const unsigned char* p = reply.data();
    const std::size_t size = reply.size();
    // The first test makes sure the three headers are there before any length is read from them.
    // Then the length at byte 12 must fit behind the packet header, and the one at byte 32 must
    // fit within that length.
    if (size < kPacketHeaderSize + kSegmentHeaderSize + kPartHeaderSize ||
        le32(p + 12) > size - kPacketHeaderSize || le32(p + 32) > le32(p + 12)) {
      state.SkipWithError("bad reply");
      break;
    }
    const unsigned char* partHeader = p + kPacketHeaderSize + kSegmentHeaderSize;
    const std::uint32_t length = le32(partHeader + 8);
    if (length > size - (partHeader + kPartHeaderSize - p)) break;
    const unsigned char* data = partHeader + kPartHeaderSize;
    // The row count is a signed 16-bit field of the part header, so 1,000 fits well below its
    // limit of 32,767.
    std::int16_t count16;
    std::memcpy(&count16, partHeader + 2, 2);
    long sum = 0;
    std::uint32_t offset = 0;
    int r = 0;
    for (; r < count16; ++r) {
      // 13 is the fixed part of a row: 4 + 8 bytes of integers and the length byte. The offset is
      // compared first because length - offset is unsigned and would wrap to a huge value if the
      // offset were past the end.
      if (offset > length || length - offset < 13) break;
      std::int32_t i4;
      std::int64_t i8;
      std::memcpy(&i4, data + offset, 4);
      std::memcpy(&i8, data + offset + 4, 8);
      sum += i4 + i8;
      offset += 12;
      const unsigned n = data[offset];
      // The subtraction can't wrap: at least 13 bytes were left before the step of 12, so at least
      // 1 is left here, the length byte itself. The rows of makeReply have n = 20 and pass both
      // tests.
      if (n > 245 || n > length - offset - 1) break;
      // The offset still points at the length byte, so adding n gives the last byte of the text,
      // the same byte ReplyProject takes as s[length - 1].
      sum += data[offset + n];
      offset += 1 + n;
    }
    if (r != kRows) {
      state.SkipWithError("reference walk stopped early");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- Text conversion ----

constexpr std::size_t kTextBytes = 1 << 20;

// Holds UTF-8 sequences of one, two, three and four bytes. The four-byte ones matter most: CESU-8
// writes each as a surrogate pair of six bytes, so they can't simply be copied.
const char kMixedSample[] =
    "Plain ASCII words, digits 0123456789 and punctuation; "
    "Größe, façade, naïve, smørrebrød, Ærø, señor, Łódź; "
    "日本語の文字列と漢字、中文字符和标点。"
    "𠀋𠂢𠃌 😀🎉🚀 𝄞𝄢 ";

// Cycles through the 95 printable characters, from ' ' (32) to ' ' + 94 = '~' (126), so every byte
// is a single-byte character in UTF-8 and CESU-8 alike.
std::string asciiText() {
  std::string t(kTextBytes, ' ');
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>(' ' + i % 95);
  return t;
}

// Appends only whole copies of the sample, so that no multi-byte character is cut at the end, and
// fills the rest with spaces. The text thus has exactly kTextBytes bytes, like the ASCII one.
std::string mixedText() {
  std::string t;
  while (t.size() + sizeof kMixedSample - 1 <= kTextBytes) t.append(kMixedSample);
  t.append(kTextBytes - t.size(), ' ');
  return t;
}

// Converts a whole text outside any timing, to prepare the input of the cesu8_to_utf8 rows. Three
// times the input is room enough: UTF-8 to CESU-8 grows by half at most, four bytes into six. A
// failed conversion gives an empty string.
std::string convertOnce(const tsp77encoding* to, const tsp77encoding* from, const std::string& in) {
  std::string out(3 * in.size() + 16, '\0');
  std::uint32_t written = 0;
  std::uint32_t parsed = 0;
  if (sp78convertBuffer(to, &out[0], static_cast<std::uint32_t>(out.size()), &written, from, in.data(),
                        static_cast<std::uint32_t>(in.size()), &parsed) != support::legacy::sp78_Ok)
    return std::string();
  out.resize(written);
  return out;
}

// Converts the same source in every pass into a buffer allocated once, before the loop, so that
// neither the allocation nor its zero fill is timed. The factor 3 covers the widest growth among
// the rows, ASCII into two-byte units.
void ConvertProject(benchmark::State& state, const tsp77encoding* from, const tsp77encoding* to,
                    const std::string& source) {
  std::string out(3 * source.size() + 16, '\0');
  for (auto _ : state) {
    std::uint32_t written = 0;
    std::uint32_t parsed = 0;
    const auto rc = sp78convertBuffer(to, &out[0], static_cast<std::uint32_t>(out.size()), &written, from,
                                      source.data(), static_cast<std::uint32_t>(source.size()), &parsed);
    if (rc != support::legacy::sp78_Ok) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts source bytes, not bytes written, as the references do. Throughputs of the two sides
  // therefore compare even where the output is larger than the input.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

void MemcpyReference(benchmark::State& state, const std::string& source) {
  std::string out(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(&out[0], source.data(), source.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

void IconvReference(benchmark::State& state, const std::string& source) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // iconv_open reports failure as the value -1 cast to iconv_t, not as a null pointer.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // Two output bytes for each input byte are enough: one to three UTF-8 bytes become one two-byte
  // unit, and four become a surrogate pair of four bytes.
  std::string out(2 * source.size() + 16, '\0');
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts as it goes, so all four are set anew in
    // each pass. The cast is there because its interface takes a char**, though the input is only
    // read.
    char* in = const_cast<char*>(source.data());
    std::size_t inLeft = source.size();
    char* o = &out[0];
    std::size_t outLeft = out.size();
    // With null buffers the call returns the descriptor to its initial state, so each pass starts
    // like the first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Both ways out of the loop, the normal end and the break on an error, come through here, so the
  // descriptor is closed once.
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

// ---- Numbers and strings ----

std::vector<double> doubles() {
  // The fixed seed gives the project and the reference run the same 1,024 values. They lie between
  // about 1e-30 and 1e31, all positive. The count is a power of two so that the loops can pick a
  // value with & 1023.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<double> v(1024);
  for (double& d : v) d = mantissa(rng) * std::pow(10.0, exponent(rng));
  return v;
}

// Makes the same 1,024 values on every call, so both sides of a row convert identical numbers. For
// a 64-bit T the shift of 0 to 63 spreads the lengths: unshifted values use the full width and may
// be negative, while a shift of 63 leaves only 0 or 1.
template <class T>
std::vector<T> integers() {
  std::mt19937_64 rng(11);
  std::vector<T> v(1024);
  for (T& x : v) x = static_cast<T>(rng() >> (rng() % (8 * sizeof(T))));
  return v;
}

// Goes round the 1,024 values, one a pass. With 17 significant digits any double can be read back
// exactly.
void DtoaProject(benchmark::State& state) {
  const std::vector<double> v = doubles();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(viz::dtoa(v[i++ & 1023], 17, buf, sizeof buf));
    benchmark::ClobberMemory();
  }
}

void DtoaReference(benchmark::State& state) {
  const std::vector<double> v = doubles();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    // In scientific format the precision counts the digits after the point, so 16 gives 1 + 16 =
    // 17 significant digits, as many as DtoaProject asks for.
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v[i++ & 1023], std::chars_format::scientific, 16));
    benchmark::ClobberMemory();
  }
}

template <class T>
void ItoaProject(benchmark::State& state) {
  const std::vector<T> v = integers<T>();
  char buf[80];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(viz::itoa(v[i++ & 1023], buf, 10, 0));
    benchmark::ClobberMemory();
  }
}

// Also the reference of the two column rows, which ask for a terminated text. The longest result,
// the smallest 64-bit value, has 20 characters, so the buffer can't run out and the error code
// isn't looked at.
template <class T>
void ItoaReference(benchmark::State& state) {
  const std::vector<T> v = integers<T>();
  char buf[80];
  std::size_t i = 0;
  for (auto _ : state) {
    // to_chars writes no terminator; r.ptr is one past the last digit, where the zero goes.
    auto r = std::to_chars(buf, buf + sizeof buf, v[i++ & 1023]);
    *r.ptr = '\0';
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

// ---- Values to and from text in the translators ----

// An INTEGER column read into ASCII text, the text and its terminator.
void IntIntoTextProject(benchmark::State& state) {
  // The host value and the options are filled once and reused, so a pass times only the
  // conversion. The host value points at buf and indicator, which have to outlive the loop.
  const std::vector<int> v = integers<int>();
  char buf[32];
  TROBIX_Length indicator = 0;
  TROBIX::Conversion::DataConversion::HostValue host;
  host.data = buf;
  host.length = sizeof buf;
  host.indicator = &indicator;
  TROBIX::Conversion::DataConversion::ConversionOptions options;
  options.terminateString = true;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TROBIX::Conversion::convertIntegerValue(v[i++ & 1023], 10, TROBIX_HOSTTYPE_ASCII, host, options));
    benchmark::ClobberMemory();
  }
}

// A BIGINT value read through its translator into ASCII text.
void BigIntIntoTextProject(benchmark::State& state) {
  const std::vector<long> v = integers<long>();
  // Each row is 9 bytes: a lead byte, which keeps the fill value 1, and the 8 bytes of the value.
  // Value 2, for example, takes bytes 19 to 26. memcpy is needed because these positions aren't
  // aligned.
  std::vector<unsigned char> rows(1024 * 9, 1);
  for (std::size_t k = 0; k < 1024; ++k) std::memcpy(&rows[k * 9 + 1], &v[k], 8);
  TROBIX::testsupport::FakeTranslatorItem item;
  const TROBIX::Conversion::BigIntTranslator translator(1, TROBIX::testsupport::columnEntry(TypeCode_BIGINT),
                                                        TROBIX::Conversion::ColumnNames(), item);
  char buf[32];
  TROBIX_Length indicator = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // The row's start is passed, lead byte included, not the address of the value behind it.
    benchmark::DoNotOptimize(translator.translateAsciiOutput(&rows[(i++ & 1023) * 9], buf, sizeof buf, &indicator,
                                                             true, false, item, nullptr));
    benchmark::ClobberMemory();
  }
}

// A double's 34 rounded digits, the first step of a double into a decimal.
void DoubleIntoDecimalProject(benchmark::State& state) {
  const std::vector<double> v = doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    bool invalid = false;
    TROBIX::Decimal d(v[i++ & 1023], invalid);
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
}

void DoubleIntoDecimalReference(benchmark::State& state) {
  const std::vector<double> v = doubles();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    // A precision of 33 means 1 + 33 = 34 significant digits, the number the decimal is rounded
    // to. With a point and an exponent the text stays around 40 characters, within the 64 of the
    // buffer.
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v[i++ & 1023], std::chars_format::scientific, 33));
    benchmark::ClobberMemory();
  }
}

// Decimals of 20 digits, beyond the exact products of doubles, as their
// coefficient and exponent words and as "<digits>e<exponent>".
std::vector<TROBIX::Decimal> wideDecimals(std::vector<std::string>* texts) {
  std::mt19937_64 rng(7);
  std::vector<TROBIX::Decimal> v;
  for (int k = 0; k < 1024; ++k) {
    // The coefficient lies from 10^19 up to just under 1.8 * 10^19: always 20 digits, and still
    // below 2^64, about 1.84 * 10^19, so it fits in one word.
    const std::uint64_t c = 10000000000000000000ull + rng() % 8000000000000000000ull;
    // Exponents run from 0 - 30 = -30 to 40 - 30 = 10.
    const int e = static_cast<int>(rng() % 41) - 30;
    // The low word is the coefficient and the high word carries the exponent from bit 49 up. The
    // bias is added first, so that a negative exponent has an unsigned form: -30 is stored as
    // kExponentBias - 30. The sign bit stays clear.
    const std::uint64_t w[2] = {c, static_cast<std::uint64_t>(e + TROBIX::Decimal::kExponentBias) << 49};
    v.emplace_back(w);
    // Text k names the same number as decimal k, which is what makes the two sides of the row
    // comparable.
    if (texts != nullptr) texts->push_back(std::to_string(c) + "e" + std::to_string(e));
  }
  return v;
}

void DecimalIntoDoubleProject(benchmark::State& state) {
  const std::vector<TROBIX::Decimal> v = wideDecimals(nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    double d = 0;
    benchmark::DoNotOptimize(v[i++ & 1023].to(d));
    benchmark::DoNotOptimize(d);
  }
}

// Parses the decimal's text, for instance a 20-digit number followed by e-30, so the reference
// starts from characters where the project starts from two binary words.
void DecimalIntoDoubleReference(benchmark::State& state) {
  std::vector<std::string> texts;
  (void)wideDecimals(&texts);  // the texts are what is timed
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 1023];
    double d = 0;
    benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), d));
    benchmark::DoNotOptimize(d);
  }
}

// The string is created and destroyed within each pass, so the row times its growth from empty,
// the allocations and the release along with the 1,000 appends.
void PushBackProject(benchmark::State& state) {
  for (auto _ : state) {
    viz::string s(viz::allocator::global_allocator());
    for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(s.data());
  }
}

void PushBackReference(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(s.data());
  }
}

// ---- Hashes ----

const std::vector<unsigned char>& block64k() {
  // Made on the first call and shared by all the hash rows of both sides. The callers fetch it
  // before their loops, so filling it is never timed, and the fixed seed gives the same bytes in
  // every run.
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(64 << 10);
    std::mt19937 rng(3);
    for (unsigned char& c : d) c = static_cast<unsigned char>(rng());
    return d;
  }();
  return data;
}

// One context serves all passes; haInit starts it afresh each time, and the digest is read from
// the context after haFinal.
void HashProject(benchmark::State& state, haHashAlgorithm_et alg) {
  const auto& d = block64k();
  haxx_CTX ctx;
  for (auto _ : state) {
    haInit(&ctx, alg);
    haUpdate(&ctx, d.data(), static_cast<unsigned>(d.size()));
    haFinal(&ctx);
    benchmark::DoNotOptimize(ctx.digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}

// EVP_Digest does the start, the update and the finish in one call. The output buffer has the size
// of the largest digest, so any md fits.
void HashReference(benchmark::State& state, const EVP_MD* md) {
  const auto& d = block64k();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(d.data(), d.size(), out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}

// 32 characters; the array also holds the literal's terminator, so the calls pass 32 rather than
// sizeof.
const unsigned char kKey[] = "a key of some thirty-two bytes..";

// Authenticates only the first 64 bytes of the block, so the fixed cost of HMAC dominates. A
// 64-byte message takes five SHA-256 blocks: three for the inner hash (key pad, message, padding)
// and two for the outer one.
void HmacProject(benchmark::State& state) {
  const auto& d = block64k();
  unsigned char out[32];
  for (auto _ : state) {
    haHMACAll_SHA256(d.data(), 64, kKey, 32, out);
    benchmark::DoNotOptimize(out);
  }
}

void HmacReference(benchmark::State& state) {
  const auto& d = block64k();
  unsigned char out[32];
  unsigned int n = 0;
  for (auto _ : state) {
    HMAC(EVP_sha256(), kKey, 32, d.data(), 64, out, &n);
    benchmark::DoNotOptimize(out);
  }
}

const unsigned char kSalt[] = "sixteen byte slt";

// The 32 bytes asked for are exactly one SHA-256 output, so the 4,096 iterations run once. A
// longer output would repeat them for each further 32 bytes.
void Pbkdf2Project(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    haPBKDF2(HA_ALG_SHA256, kKey, 32, kSalt, 16, 4096, sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
}

void Pbkdf2Reference(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(kKey), 32, kSalt, 16, 4096, EVP_sha256(), sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
}

void Crc32Project(benchmark::State& state) {
  const auto& d = block64k();
  for (auto _ : state) {
    // A new context in each pass, so that every checksum starts from the initial state and none
    // continues the last one.
    haCRC32Context c;
    haCRC32Init(&c);
    haCRC32Update(&c, d.data(), static_cast<unsigned>(d.size()));
    benchmark::DoNotOptimize(c.Hash);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}

void Crc32Reference(benchmark::State& state) {
  const auto& d = block64k();
  for (auto _ : state) {
    // 0 is the start value zlib prescribes for a new checksum.
    benchmark::DoNotOptimize(crc32(0, d.data(), static_cast<uInt>(d.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}

// ---- The table ----

// Keeps the median (or, without repetitions, the only) real time per name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A failed run leaves no time behind; time() then gives 0 and main drops the row.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Only the first repetition is kept here. That matters only where no median is reported, as
      // with a single repetition, since time() prefers the median.
      if (run.run_type == Run::RT_Iteration && m_times.count(run.run_name.str()) == 0) {
        m_times[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (median) {
        m_medians[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }
  // Returns the median if there is one, else the single time, else 0 for a benchmark that failed
  // or was filtered out.
  double time(const std::string& name) const {
    auto m = m_medians.find(name);
    if (m != m_medians.end()) return m->second;
    auto t = m_times.find(name);
    return t == m_times.end() ? 0.0 : t->second;
  }

 private:
  std::map<std::string, double> m_times;
  std::map<std::string, double> m_medians;
};

// The row names in the order of registration, which is the order of the final table whatever order
// the benchmarks ran in.
std::vector<std::string>& rows() {
  static std::vector<std::string> r;
  return r;
}

// Registers the two sides under one name. The suffixes must match those main appends for its
// lookup, or the row silently disappears from the table.
template <class P, class R>
void addRow(const std::string& name, P project, R reference) {
  rows().push_back(name);
  benchmark::RegisterBenchmark((name + "/project").c_str(), project);
  benchmark::RegisterBenchmark((name + "/reference").c_str(), reference);
}

// The benchmarks run only after this function has returned. The texts are therefore static and
// used without capture, while the encoding pointers are locals and captured by value.
void registerAll() {
  static const std::string ascii = asciiText();
  static const std::string mixed = mixedText();
  // ASCII text has the same bytes in CESU-8, so a copy will do where the mixed text needs a
  // conversion.
  static const std::string asciiCesu = ascii;
  static const std::string mixedCesu = convertOnce(sp77encodingCESU8, sp77encodingUTF8, mixed);
  const tsp77encoding* utf8 = sp77encodingUTF8;
  const tsp77encoding* cesu8 = sp77encodingCESU8;
  const tsp77encoding* ucs2 = sp77encodingUCS2Swapped;

  addRow("request_build_100B_vs_memcpy", RequestProject, RequestReference);
  addRow("reply_validate_read_1000_rows_vs_walk", ReplyProject, ReplyReference);
  addRow("utf8_to_cesu8_ascii_vs_memcpy", [=](benchmark::State& s) { ConvertProject(s, utf8, cesu8, ascii); },
         [](benchmark::State& s) { MemcpyReference(s, ascii); });
  addRow("cesu8_to_utf8_ascii_vs_memcpy", [=](benchmark::State& s) { ConvertProject(s, cesu8, utf8, asciiCesu); },
         [](benchmark::State& s) { MemcpyReference(s, asciiCesu); });
  addRow("utf8_to_cesu8_mixed_vs_memcpy", [=](benchmark::State& s) { ConvertProject(s, utf8, cesu8, mixed); },
         [](benchmark::State& s) { MemcpyReference(s, mixed); });
  addRow("cesu8_to_utf8_mixed_vs_memcpy", [=](benchmark::State& s) { ConvertProject(s, cesu8, utf8, mixedCesu); },
         [](benchmark::State& s) { MemcpyReference(s, mixedCesu); });
  addRow("utf8_to_ucs2_ascii_vs_iconv", [=](benchmark::State& s) { ConvertProject(s, utf8, ucs2, ascii); },
         [](benchmark::State& s) { IconvReference(s, ascii); });
  addRow("utf8_to_ucs2_mixed_vs_iconv", [=](benchmark::State& s) { ConvertProject(s, utf8, ucs2, mixed); },
         [](benchmark::State& s) { IconvReference(s, mixed); });
  addRow("dtoa_17_digits_vs_to_chars", DtoaProject, DtoaReference);
  addRow("int32_to_text_vs_to_chars", ItoaProject<int>, ItoaReference<int>);
  addRow("int64_to_text_vs_to_chars", ItoaProject<long>, ItoaReference<long>);
  // This row and the next borrow the plain integer references. That is a fair pair because
  // integers() gives the same values on each call.
  addRow("int_column_to_text_vs_to_chars", IntIntoTextProject, ItoaReference<int>);
  addRow("bigint_column_to_text_vs_to_chars", BigIntIntoTextProject, ItoaReference<long>);
  addRow("double_to_decimal_vs_to_chars_34", DoubleIntoDecimalProject, DoubleIntoDecimalReference);
  addRow("decimal_to_double_vs_from_chars", DecimalIntoDoubleProject, DecimalIntoDoubleReference);
  addRow("string_push_back_1000_vs_std", PushBackProject, PushBackReference);
  addRow("sha256_64KiB_vs_openssl", [](benchmark::State& s) { HashProject(s, HA_ALG_SHA256); },
         [](benchmark::State& s) { HashReference(s, EVP_sha256()); });
  addRow("sha1_64KiB_vs_openssl", [](benchmark::State& s) { HashProject(s, HA_ALG_SHA1); },
         [](benchmark::State& s) { HashReference(s, EVP_sha1()); });
  addRow("hmac_sha256_64B_vs_openssl", HmacProject, HmacReference);
  addRow("pbkdf2_sha256_4096_vs_openssl", Pbkdf2Project, Pbkdf2Reference);
  addRow("crc32_64KiB_vs_zlib", Crc32Project, Crc32Reference);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool ownFlags = false;
  // 12 is the length of "--benchmark_", so a single flag with that prefix is enough to switch off
  // all three defaults.
  for (int i = 1; i < argc; ++i) ownFlags = ownFlags || std::strncmp(argv[i], "--benchmark_", 12) == 0;
  // Writable arrays, because the argument vector holds char* and not const char*. They live until
  // the end of main, as the pointers to them do.
  char repetitions[] = "--benchmark_repetitions=5";
  // Mixes the repetitions of different benchmarks, so that a slow spell of the machine doesn't
  // fall on one side of a pair alone.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!ownFlags) {
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(aggregates);
  }
  int count = static_cast<int>(args.size());
  // Takes the flags it knows out of args and lowers count accordingly.
  benchmark::Initialize(&count, args.data());
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-42s %12s %12s %8s\n", "path", "project ns", "reference ns", "ratio");
  for (const std::string& row : rows()) {
    const double p = reporter.time(row + "/project");
    const double r = reporter.time(row + "/reference");
    // Skips a row unless both sides have a time, which also keeps the division below from dividing
    // by zero. A --benchmark_filter that selects one side of a pair ends up here.
    if (p <= 0 || r <= 0) continue;
    // Above 1 the project is the slower side: 30 ns against 20 ns prints 1.50x. The ns of the
    // heading holds because no benchmark sets another time unit.
    std::printf("%-42s %12.1f %12.1f %7.2fx\n", row.c_str(), p, r, p / r);
  }
  benchmark::Shutdown();
  return 0;
}
