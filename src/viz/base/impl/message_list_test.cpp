/*
 * Checks how message templates are expanded, how parameters are chained and how text is fitted
 * into small buffers. The Message fixture builds one node in its own storage and gives it
 * parameters in a fixed order; tests then compare the expanded text and the chain order, since
 * expansion changes both output and chain. The last tests drive message_list as a caller would,
 * including its error for a parameter without a message.
 */
#include "viz/base/message_list.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

// Arguments for one new_param call; their order in a vector becomes the initial chain order.
struct Param {
  const char* name;
  const char* value;
  bool force;
};

// A node with its parameters in one fixture-owned buffer; the parameters come
// from the global allocator and go back to it.
class Message {
 public:
  // The storage consists of 64-bit words so that the node is suitably aligned; dividing by 8 and
  // adding 1 covers the whole block size. No constructor runs on the node, so init has to come
  // before the first new_param.
  Message(const std::string& text, const std::vector<Param>& params)
      : storage_(message_node::block_size(text.size()) / 8 + 1) {
    node_ = reinterpret_cast<message_node*>(storage_.data());
    node_->init(text.data(), text.size());
    for (const Param& p : params) {
      EXPECT_TRUE(node_->new_param(allocator::global_allocator(), p.name, p.value, p.force));
    }
  }
  // Releases just the parameters; the node's memory goes with storage_.
  ~Message() { node_->destroy(allocator::global_allocator()); }

  // The buffer starts full of x, so a misplaced terminator shows up as stray x characters in the
  // result. The returned string stops at the terminator and can be shorter than the count n.
  std::string expand(size_t buf_size = 512) {
    std::vector<char> buf(buf_size, 'x');
    const size_t n = node_->expand(buf.data(), buf.size());
    EXPECT_LE(n, buf_size);
    return std::string(buf.data());
  }

  // Reads the chain as "name=value" entries, which makes the reordering done by expansion visible.
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const msg_parameter* p = node_->first(); p != nullptr; p = p->next()) {
      out.push_back(std::string(p->name()) + "=" + p->value());
    }
    return out;
  }

  message_node* node() { return node_; }

 private:
  std::vector<uint64_t> storage_;
  message_node* node_;
};

// One row of the expansion table; what is printed when the row fails.
struct ExpandCase {
  const char* what;
  std::string text;
  std::vector<Param> params;
  std::string expected;
};

TEST(MessageNodeTest, ExpansionTable) {
  // Two rows show how consumption works. For "$X$,$X$" with values 1 and 2, the first placeholder
  // takes 1 and the second search starts behind it, giving "1,2". With a single X the second
  // search finds nothing, so the placeholder stays in the text.
  const std::vector<ExpandCase> cases = {
      {"all placeholders filled, nothing appended",
       "Index $IDX$ out of range [$BEG$, $END$)",
       {{"IDX", "7", false}, {"BEG", "0", false}, {"END", "5", false}},
       "Index 7 out of range [0, 5)"},
      {"placeholders take parameters out of order",
       "$B$-$A$",
       {{"A", "1", false}, {"B", "2", false}},
       "2-1"},
      {"unknown placeholder stays literal, unused parameter appended",
       "Bad $Y$ here",
       {{"X", "1", false}},
       "Bad $Y$ here; $X$=1"},
      {"parameter with an empty name is appended after a full stop",
       "Text",
       {{"", "more", false}},
       "Text. more"},
      {"escaped dollar is plain, the last one finds no partner",
       "a\\$X$",
       {{"X", "v", false}},
       "a$X; $X$=v"},
      {"escaped backslash is written once",
       "a\\\\b",
       {},
       "a\\b"},
      {"trailing lone backslash is dropped",
       "ab\\",
       {},
       "ab"},
      {"lone dollar at the end cuts the text, remainder follows",
       "value $",
       {{"A", "1", false}},
       "value ; $A$=1"},
      {"two dollars at the start write nothing of the text",
       "$$rest $A$",
       {{"A", "1", false}, {"B", "2", false}},
       "; $A$=1; $B$=2"},
      {"forcing parameter overrides a plain one",
       "<$X$>",
       {{"X", "1", false}, {"X", "2", true}},
       "<2>"},
      {"forcing parameter found past other parameters",
       "<$X$>",
       {{"X", "1", false}, {"Y", "y", false}, {"X", "2", true}},
       "<2>; $Y$=y"},
      {"forcing parameter first wins, plain one appended",
       "<$X$>",
       {{"X", "2", true}, {"X", "1", false}},
       "<2>; $X$=1"},
      {"two plain parameters feed two placeholders in order",
       "$X$,$X$",
       {{"X", "1", false}, {"X", "2", false}},
       "1,2"},
      {"second placeholder without a second parameter stays literal",
       "$X$,$X$",
       {{"X", "1", false}},
       "1,$X$"},
      {"empty value",
       "[$E$]",
       {{"E", "", false}},
       "[]"},
      {"no parameters, no placeholders",
       "plain",
       {},
       "plain"},
  };
  for (const ExpandCase& c : cases) {
    Message m(c.text, c.params);
    EXPECT_EQ(c.expected, m.expand()) << c.what;
    // The chain is now ordered consumed-first; a second expansion is stable.
    const std::vector<std::string> order = m.order();
    // Expansion rearranges the chain, so repeating it could pick other parameters. The same text
    // and the same order must come out again, because a message may be expanded more than once.
    EXPECT_EQ(c.expected, m.expand()) << c.what << " (second expansion)";
    EXPECT_EQ(order, m.order()) << c.what;
  }
}

// C is last in the chain and used first, so the order goes from A, B, C to C, A, B; A is then
// already in place and B is left over. B has become the end of the chain, and D must be attached
// behind it and not behind C.
TEST(MessageNodeTest, ExpansionReordersChainConsumedFirst) {
  Message m("$C$ $A$", {{"A", "a", false}, {"B", "b", false}, {"C", "c", false}});
  EXPECT_EQ("c a; $B$=b", m.expand());
  EXPECT_EQ((std::vector<std::string>{"C=c", "A=a", "B=b"}), m.order());
  // The append point follows the move: a new parameter goes to the end.
  ASSERT_TRUE(m.node()->new_param(allocator::global_allocator(), "D", "d", false));
  EXPECT_EQ((std::vector<std::string>{"C=c", "A=a", "B=b", "D=d"}), m.order());
}

// The smallest chain in which a move changes both ends: Z becomes the head, and A is left as the
// end where N must be attached.
TEST(MessageNodeTest, LastParameterMovedKeepsAppendPoint) {
  Message m("$Z$", {{"A", "a", false}, {"Z", "z", false}});
  EXPECT_EQ("z; $A$=a", m.expand());
  ASSERT_TRUE(m.node()->new_param(allocator::global_allocator(), "N", "n", false));
  EXPECT_EQ((std::vector<std::string>{"Z=z", "A=a", "N=n"}), m.order());
}

// Seven bytes are usable beside the terminator. The next parameter asks for 2 + 5 = 7 bytes,
// capped at half the room, which is 3. That leaves 4 for the value: one digit and three dots. The
// pieces ". " and "ab" then fill the buffer to 8 bytes, and the terminator replaces the b.
TEST(MessageNodeTest, SmallBufferShortensTheValueAndStaysTerminated) {
  // The 10-byte value does not fit 8 bytes: it is cut and marked, never
  // dropped, and the remainder piece of the next parameter follows; the
  // terminator takes the last byte.
  Message m("$V$", {{"V", "0123456789", false}, {"", "ab", false}});
  std::vector<char> buf(8, 'x');
  const size_t n = m.node()->expand(buf.data(), buf.size());
  EXPECT_EQ(8u, n);
  EXPECT_EQ(std::string("0.... a"), std::string(buf.data()));
}

// A value too long for the error text is shortened on a whole UTF-8
// character and marked, never dropped, and the text after it still follows.
TEST(MessageNodeTest, LongValueIsCutOnACharacterAndTheTextAfterItKept) {
  const std::string head = "Cannot resolve host name '";
  const std::string tail = "' rc=-2: Name or service not known";
  // Two bytes in UTF-8, so a cut can fall inside the character.
  const std::string e_acute = "\xc3\xa9";
  std::string accents250;
  std::string accents600;
  for (int k = 0; k < 250; ++k) accents250 += e_acute;
  for (int k = 0; k < 600; ++k) accents600 += e_acute;
  // Head and tail take 60 bytes, so the values of 200 and 500 bytes fit and the other five are
  // cut. The leading "a" shifts the two-byte characters by one position, so of the two long
  // accented values one would be split by a cut at the same offset and has to lose one more byte.
  const std::string values[] = {std::string(200, 'h'), std::string(998, 'h'), std::string(999, 'h'),
                                std::string(5000, 'h'), accents250, accents600, "a" + accents600};
  const size_t kSize = 1024;
  for (const std::string& value : values) {
    SCOPED_TRACE(value.size());
    Message m("Cannot resolve host name '$host$' rc=$gairc$: $gaimsg$",
              {{"host", value.c_str(), false}, {"gairc", "-2", false}, {"gaimsg", "Name or service not known", false}});
    const std::string text = m.expand(kSize);
    // One byte of the buffer belongs to the terminator.
    ASSERT_LE(text.size(), kSize - 1);
    if (head.size() + value.size() + tail.size() < kSize) {
      EXPECT_EQ(head + value + tail, text);
      continue;
    }
    // rfind with position 0 can match just at the start, so this is a prefix test.
    ASSERT_EQ(0u, text.rfind(head, 0)) << text;
    ASSERT_GE(text.size(), head.size() + tail.size() + 3);
    EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
    // What remains of the value after taking off the head, the tail and the three dots of the
    // mark.
    const std::string kept = text.substr(head.size(), text.size() - head.size() - tail.size() - 3);
    EXPECT_EQ("...", text.substr(head.size() + kept.size(), 3));
    // Guards against cutting far more than the following text needs. The text and parameters after
    // the value ask for 70 bytes, so 997 - 70 - 3 = 924 bytes may be kept, or 923 when a character
    // would be split.
    EXPECT_GE(kept.size(), 900u);
    EXPECT_EQ(0u, value.rfind(kept, 0));
    // The cut falls before a character's first byte.
    EXPECT_NE(0x80, static_cast<unsigned char>(value[kept.size()]) & 0xC0);
  }
}

// The count reports 4 bytes written, yet the string has three characters, because the terminator
// replaces the d.
TEST(MessageNodeTest, FullBufferTerminatesOverLastByte) {
  Message m("abcdefgh", {});
  std::vector<char> buf(4, 'x');
  // The text is written byte by byte until the buffer is full.
  EXPECT_EQ(4u, m.node()->expand(buf.data(), buf.size()));
  EXPECT_EQ(std::string("abc"), std::string(buf.data()));
}

TEST(MessageNodeTest, ValueLookupAndInit) {
  Message m("t", {{"A", "1", false}, {"A", "2", true}});
  // Lookup returns the first A although the second one is forcing; the force flag matters in
  // expansion alone.
  EXPECT_STREQ("1", m.node()->get_param_value_by_name("A"));
  EXPECT_EQ(nullptr, m.node()->get_param_value_by_name("B"));
  EXPECT_EQ(1u, m.node()->msg_length());
  EXPECT_STREQ("t", m.node()->message());

  std::vector<uint64_t> storage(4);
  message_node* blank = reinterpret_cast<message_node*>(storage.data());
  // Null text asks for three blanks. This node gets no parameters, so nothing needs to be
  // destroyed.
  char* text = blank->init(nullptr, 3);
  EXPECT_EQ(std::string("   "), std::string(text));
}

// Relies on 8-byte pointers: a value of 7 characters and its terminator just fill the minimum
// area, and 8 characters need a larger one.
TEST(MessageParameterTest, SmallValuesUseTheMinimumBlock) {
  const size_t minimum = msg_parameter::block_size(0);
  EXPECT_EQ(minimum, msg_parameter::block_size(7));
  EXPECT_LT(minimum, msg_parameter::block_size(8));
}

// head() is the newest message, so the parameters B belong to the second text and the forcing 3
// wins over 2. The first message stays below it until the list is destroyed.
TEST(MessageListTest, MessagesAndParameters) {
  message_list list(allocator::global_allocator());
  EXPECT_EQ(nullptr, list.head());
  list.new_message("first $A$");
  list.new_param("A", "1");
  list.new_message("second $B$");
  list.new_param("B", "2");
  list.new_param("B", "3", true);
  char buf[64];
  list.head()->expand(buf, sizeof buf);
  EXPECT_STREQ("second 3", buf);
  // Expansion rearranges parameters but leaves the template text as it was.
  EXPECT_STREQ("second $B$", list.head()->message());
}

TEST(MessageListTest, ParameterWithoutMessageThrowsNullPointer) {
  message_list list(allocator::global_allocator());
  // Empty and null texts create no message, so the list is still empty when the parameter arrives.
  list.new_message("");
  list.new_message(nullptr);
  EXPECT_EQ(nullptr, list.head());
  try {
    list.new_param("A", "1");
    FAIL() << "no exception";
  } catch (const null_pointer& e) {
    EXPECT_EQ(1000021, e.error_no());
    EXPECT_STREQ("Message is does not exist. Cannot create parameter", e.what());
    e.dump();
  }
}

}  // namespace
}  // namespace viz
