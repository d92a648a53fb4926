#include "viz/base/ios_base.hpp"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"

namespace viz {

namespace {

// Errors raised here name this file the way the rest of the system knows it.
constexpr const char* kIosBaseFile = "viz/base/impl/ios_base";

std::atomic<int> g_xalloc_counter{0};

}  // namespace

volatile int ios_base::Init::s_refcount_ = 0;
bool ios_base::Init::s_synced_with_stdio_ = true;

ios_base::Init::Init() {}
ios_base::Init::~Init() {}

bool ios_base::sync_with_stdio(bool sync) {
  const bool old = Init::s_synced_with_stdio_;
  Init::s_synced_with_stdio_ = sync;
  return old;
}

allocator& ios_base::stream_allocator() {
  // Created once and never destroyed: a stream that is itself a static object
  // may give its words back after every other static is gone.
  alignas(refcounted_handle<allocator>) static unsigned char s_storage[sizeof(
      refcounted_handle<allocator>)];
  static refcounted_handle<allocator>* s_alloc = new (s_storage) refcounted_handle<allocator>(
      allocator::global_allocator().createSubAllocator("viz::IOS base", TC_INHERIT_FROM_PARENT));
  return **s_alloc;
}

ios_base::ios_base()
    : precision_(0),
      width_(0),
      flags_(fmtflags(0)),
      exception_(goodbit),
      buf_state_(goodbit),
      callbacks_(nullptr),
      word_zero_(),
      local_word_(),
      word_size_(local_word_size),
      word_(local_word_),
      ios_locale_() {}

ios_base::~ios_base() {
  call_callbacks_(erase_event);
  dispose_callbacks_();
  deallocate_words_();
}

void ios_base::init_() {
  precision_ = 6;
  width_ = 0;
  flags_ = skipws | dec;
  ios_locale_ = locale();
}

locale ios_base::imbue(const locale& loc) {
  locale old(ios_locale_);
  ios_locale_ = loc;
  call_callbacks_(imbue_event);
  return old;
}

int ios_base::xalloc() {
  int cur = g_xalloc_counter.load(std::memory_order_relaxed);
  while (!g_xalloc_counter.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) {
  }
  return cur + 1 + 4;
}

std::ptrdiff_t& ios_base::iword(int ix) {
  if (ix >= 0 && ix < word_size_) return word_[ix].iword_;
  return grow_words_(ix, true).iword_;
}

void*& ios_base::pword(int ix) {
  if (ix >= 0 && ix < word_size_) return word_[ix].pword_;
  return grow_words_(ix, false).pword_;
}

void ios_base::add_badbit_(const char* text, int line) {
  buf_state_ |= badbit;
  if ((exception_ & badbit) != 0) {
    failure e(kIosBaseFile, line, text);
    tThrow(e);
  }
}

ios_base::PIWords& ios_base::grow_words_(int ix, bool for_iword) {
  if (ix >= 0 && ix < local_word_size) return word_[ix];
  // A negative index would address memory before the array; it is refused
  // like the one index that cannot be counted to.
  if (ix < 0 || ix == INT_MAX) {
    if (for_iword)
      word_zero_.iword_ = 0;
    else
      word_zero_.pword_ = nullptr;
    add_badbit_("viz::ios_base::grow_words_ is not valid", __LINE__);
    return word_zero_;
  }
  const std::size_t count = static_cast<std::size_t>(ix) + 1;
  PIWords* words =
      static_cast<PIWords*>(stream_allocator().allocateNoThrow(count * sizeof(PIWords)));
  if (words == nullptr) {
    if (for_iword)
      word_zero_.iword_ = 0;
    else
      word_zero_.pword_ = nullptr;
    add_badbit_("viz::ios_base::grow_words_ allocation failed", __LINE__);
    return word_zero_;
  }
  for (int i = 0; i < word_size_; ++i) words[i] = word_[i];
  for (std::size_t i = static_cast<std::size_t>(word_size_); i < count; ++i) words[i] = PIWords();
  deallocate_words_();
  word_ = words;
  word_size_ = ix + 1;
  return word_[ix];
}

void ios_base::deallocate_words_() noexcept {
  if (word_ != local_word_) {
    stream_allocator().deallocate(word_);
    word_ = local_word_;
    word_size_ = local_word_size;
  }
}

bool ios_base::copy_words_(const ios_base& other) noexcept {
  if (this == &other) return true;
  PIWords* words = local_word_;
  if (other.word_size_ > local_word_size) {
    words = static_cast<PIWords*>(stream_allocator().allocateNoThrow(
        static_cast<std::size_t>(other.word_size_) * sizeof(PIWords)));
    if (words == nullptr) return false;
  }
  // Local words may be the target while another heap array is given back.
  PIWords* old = word_;
  for (int i = 0; i < other.word_size_; ++i) words[i] = other.word_[i];
  if (words == local_word_) {
    for (int i = other.word_size_; i < local_word_size; ++i) words[i] = PIWords();
  }
  if (old != local_word_ && old != words) stream_allocator().deallocate(old);
  word_ = words;
  word_size_ = words == local_word_ ? static_cast<int>(local_word_size) : other.word_size_;
  return true;
}

void ios_base::register_callback(event_callback fn, int index) {
  CallbackList* rec = static_cast<CallbackList*>(stream_allocator().allocate(sizeof(CallbackList)));
  rec->next_ = callbacks_;
  rec->fn_ = fn;
  rec->index_ = index;
  rec->refcount_ = 0;
  callbacks_ = rec;
}

void ios_base::call_callbacks_(event ev) noexcept {
  for (CallbackList* p = callbacks_; p != nullptr; p = p->next_) {
    try {
      p->fn_(ev, *this, p->index_);
    } catch (const viz::exception& e) {
      e.dump();
    } catch (...) {
      // A foreign exception from a caller's callback cannot be reported from
      // here (this may run in a destructor); it must not end the host
      // process, so it is dropped and the next callback runs.
    }
  }
}

void ios_base::dispose_callbacks_() noexcept {
  CallbackList* p = callbacks_;
  while (p != nullptr) {
    // The old count 0 means this stream was the last owner of the record.
    const int old = __atomic_fetch_sub(&p->refcount_, 1, __ATOMIC_ACQ_REL);
    if (old != 0) break;
    CallbackList* next = p->next_;
    stream_allocator().deallocate(p);
    p = next;
  }
  callbacks_ = nullptr;
}

void ios_base::share_callbacks_(const ios_base& other) noexcept {
  callbacks_ = other.callbacks_;
  if (callbacks_ != nullptr) __atomic_fetch_add(&callbacks_->refcount_, 1, __ATOMIC_ACQ_REL);
}

void ios_base::swap_ios_base_(ios_base& other) noexcept {
  CallbackList* cb = callbacks_;
  callbacks_ = other.callbacks_;
  other.callbacks_ = cb;

  // Local arrays stay with their object; their contents are exchanged.
  const bool mine_local = word_ == local_word_;
  const bool theirs_local = other.word_ == other.local_word_;
  PIWords tmp[local_word_size];
  std::memcpy(tmp, local_word_, sizeof(tmp));
  std::memcpy(local_word_, other.local_word_, sizeof(tmp));
  std::memcpy(other.local_word_, tmp, sizeof(tmp));
  PIWords* mine = word_;
  word_ = theirs_local ? local_word_ : other.word_;
  other.word_ = mine_local ? other.local_word_ : mine;
  const int size = word_size_;
  word_size_ = other.word_size_;
  other.word_size_ = size;
}

}  // namespace viz
