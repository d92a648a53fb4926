/*
 * Sets a block up over an image or as an empty buffer, then reads its cells in order or at random.
 * initData takes the stored column offsets or works them out by walking the image; Reader::init
 * turns an offset into a position, and Reader::read steps row by row, checking stored values
 * against their bounds before handing out pointers into the image. The random-access table is
 * filled by running these readers once and keeping the positions they report, so its lookups rely
 * on checks already made. The remaining methods walk the var pages or assert that the structure is
 * consistent.
 */
#include "UnifiedTable/impl/DataBufferBlock.hpp"

#include <new>

#include "UnifiedTable/DataBufferTools.hpp"
#include "UnifiedTable/impl/Assert.hpp"
#include "UnifiedTable/impl/DataBufferErrors.hpp"
#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/vector.hpp"

namespace UnifiedTable {
namespace impl {

// ---- Set-up ----

void DataBufferBlock::setOffset(std::uint32_t colIdx, std::uint32_t offset) {
  // Slot 0 holds the fixed part size, so column 0 may only be given 0 and nothing is written;
  // storing it would wipe out that size.
  UNIFIEDTABLE_ASSERT(colIdx > 0 || offset == 0);
  if (colIdx > 0) m_Offsets[colIdx] = offset;
}

void DataBufferBlock::initData(DataBufferMemoryManager* mm, StorageMatrix flags, unsigned char* fixedData,
                               std::uint32_t size, std::uint32_t* offsets) {
  m_MemoryManager = mm;
  m_Flags = flags;
  m_FixedDataArray = fixedData;
  m_Offsets = offsets;
  // This has to come before getFixedSize, which reads entry 0 of the array that
  // computeColumnOffsets allocates and fills.
  if (m_Offsets == nullptr) computeColumnOffsets(size);
  const std::uint32_t fixedSize = getFixedSize();
  // Without this check the unsigned subtraction for the capacity below could wrap.
  if (fixedSize > size) handleErrorCorruptData(edbcorr_fixoob);
  m_FirstVarPage.m_Next = nullptr;
  m_FirstVarPage.m_End = fixedData + size;
  // The image's var part counts as one completely filled page. With size 100 and a fixed part of
  // 40, the page has a capacity of 60 and both its end and its fill position are at 100.
  m_FirstVarPage.m_Fillpos = fixedData + size;
  m_FirstVarPage.m_Capacity = size - fixedSize;
  m_FirstVarPage.m_OffsetBase = 0;
  m_FirstVarPage.m_Id = 0;
}

void DataBufferBlock::initEmpty(DataBufferMemoryManager* mm, StorageMatrix flags, unsigned char* fixedData,
                                std::uint32_t* offsets, unsigned char* varBegin, unsigned char* varEnd) {
  m_MemoryManager = mm;
  m_Flags = flags;
  m_FixedDataArray = fixedData;
  m_Offsets = offsets;
  m_FirstVarPage.m_Next = nullptr;
  m_FirstVarPage.m_End = varEnd;
  // The fill position starts at the beginning, so the page holds nothing yet and its whole
  // capacity is free.
  m_FirstVarPage.m_Fillpos = varBegin;
  m_FirstVarPage.m_Capacity = static_cast<std::uint32_t>(varEnd - varBegin);
  m_FirstVarPage.m_OffsetBase = 0;
  m_FirstVarPage.m_Id = 0;
  // A table from earlier contents would still hold positions in the former data.
  m_RaTable.reset();
}

// Walks the image twice, first over the fixed part's columns and then over the VAREXT ones, since
// the latter lie behind the whole fixed part whatever their column number. Example with an aligned
// start: an INT column with 3 stored values gets offset 0 and moves the cursor to 12; a VARINPLACE
// column with values of 2 and 5 bytes gets offset 12 and moves it to 12 + 3 + 6 = 21. The fixed
// size is then 21, and the first VAREXT column has offset 0, counted from there.
void DataBufferBlock::computeColumnOffsets(std::uint32_t size) {
  const std::uint32_t columns = m_Flags.m_NumCols;
  m_Offsets = m_MemoryManager->getArray<std::uint32_t>(columns);
  // Positions count from the fixed part's start, in 64 bits: a count of
  // stored cells times a size cannot wrap.
  std::uint64_t cursor = 0;
  for (std::uint32_t c = 0; c < columns; ++c) {
    StorageMatrix::Iterator it = m_Flags.getColumnIterator(c);
    const DbColSpec::StorageClass sc = it.storageClass();
    if (sc == DbColSpec::STORAGE_CLASS_VAREXT) continue;
    if (cursor > size) handleErrorCorruptData(edbcorr_offsetcomp);
    // The offset is recorded before any alignment padding; Reader::init adds the padding again
    // when it positions itself.
    setOffset(c, DataBufferTools::convertSize(cursor));
    const std::uint32_t stored = m_Flags.countStoredValuesInColumn(c);
    // A column without stored cells takes no bytes, not even padding, so the next column gets the
    // same offset.
    if (stored == 0) continue;
    if (sc == DbColSpec::STORAGE_CLASS_FIXED) {
      const ValueClass vc = it.valueClass();
      const unsigned char* at = m_FixedDataArray + cursor;
      // Padding depends on the real address, not on the offset. Reader::init aligns the same way,
      // and the two must agree or readers would miss the values.
      cursor += static_cast<std::uint64_t>(DataBufferTools::alignAddress(at, getAlignment(vc)) - at);
      cursor += static_cast<std::uint64_t>(stored) * getSizeForFixedType(vc);
    } else if (sc == DbColSpec::STORAGE_CLASS_VARINPLACE) {
      for (std::uint32_t i = 0; i < stored; ++i) {
        // The length byte itself must lie inside the image before it is read. A length of 5 moves
        // the cursor by 6; an overshoot is caught by the next check of the cursor.
        if (cursor >= size) handleErrorCorruptData(edbcorr_offsetcomp);
        cursor += 1 + static_cast<std::uint64_t>(m_FixedDataArray[cursor]);
      }
    } else {
      handleErrorCorruptData(edbcorr_storageclass);
    }
  }
  if (cursor > size) handleErrorCorruptData(edbcorr_offsetcomp);
  // Entry 0 can be filled only now that the last fixed column has been walked; setOffset leaves it
  // alone.
  m_Offsets[0] = static_cast<std::uint32_t>(cursor);
  const std::uint64_t varStart = cursor;
  for (std::uint32_t c = 0; c < columns; ++c) {
    if (m_Flags.getColumnIterator(c).storageClass() != DbColSpec::STORAGE_CLASS_VAREXT) continue;
    if (cursor > size) handleErrorCorruptData(edbcorr_offsetcomp);
    // VAREXT offsets count from the var part's start, so the fixed size is taken off.
    setOffset(c, DataBufferTools::convertSize(cursor - varStart));
    const std::uint32_t stored = m_Flags.countStoredValuesInColumn(c);
    for (std::uint32_t i = 0; i < stored; ++i) {
      if (cursor >= size) handleErrorCorruptData(edbcorr_offsetcomp);
      std::uint32_t length = 0;
      const std::uint32_t prefix =
          DataBufferTools::decodeLengthPrefix(m_FixedDataArray + cursor, size - cursor, length);
      // A prefix of 0 bytes means that the length could not be decoded; going on would misplace
      // every later value.
      if (prefix == 0) handleErrorCorruptData(edbcorr_utf2ucs);
      cursor += prefix + static_cast<std::uint64_t>(length);
    }
  }
  if (cursor > size) handleErrorCorruptData(edbcorr_offsetcomp);
}

// ---- Reader ----

DataBufferBlock::Reader::Reader(const DataBufferBlock& block, const StorageMatrix::Iterator& it)
    : m_Block(&block), m_VarPage(&block.m_FirstVarPage), m_FlagsIter(it) {}

// Must run before the first read, which continues from the positions set here.
void DataBufferBlock::Reader::init() {
  // A SAME cell in row 0 has no value to repeat, whatever the storage class.
  if (!m_FlagsIter.done() && m_FlagsIter.same() && !m_FlagsIter.null()) handleErrorCorruptData(edbcorr_meta);
  const std::uint32_t start = m_Block->getOffset(m_FlagsIter.column());
  if (m_FlagsIter.storageClass() == DbColSpec::STORAGE_CLASS_VAREXT) {
    const DbVarPage* page = m_VarPage;
    UNIFIEDTABLE_ASSERT(start >= page->offsetBase());
    // Moves to the last page in use whose base is not beyond the start. With a first page filled
    // to 50 and a second based at 50, a start of 50 selects the second page.
    while (page->next() != nullptr && page->next()->inUse() && page->next()->offsetBase() <= start) {
      UNIFIEDTABLE_ASSERT(page->offsetBase() + page->fill() == page->next()->offsetBase());
      page = page->next();
    }
    // A start exactly at the fill position is allowed: a column with no stored values may begin
    // there.
    if (start - page->offsetBase() > page->fill()) handleErrorCorruptData(edbcorr_varoob);
    m_VarPage = page;
    m_VarPos = page->begin() + (start - page->offsetBase());
    return;
  }
  if (start > m_Block->getFixedSize()) handleErrorCorruptData(edbcorr_fixoob);
  m_FixedPos = m_Block->m_FixedDataArray + start;
  if (m_FlagsIter.storageClass() == DbColSpec::STORAGE_CLASS_FIXED) {
    const ValueClass vc = m_FlagsIter.valueClass();
    m_Width = getSizeForFixedType(vc);
    // Alignment can push the position past the fixed part; read checks for that before it touches
    // a value.
    m_FixedPos = DataBufferTools::alignAddress(m_FixedPos, getAlignment(vc));
  }
}

bool DataBufferBlock::Reader::read(const unsigned char*& ptr, std::uint32_t& len) {
  ptr = nullptr;
  len = 0;
  if (m_FlagsIter.done()) return false;
  // SAME after a NULL row repeats the NULL: the reader never hands out a
  // value the column did not store before.
  if (m_FlagsIter.null() || (m_FlagsIter.same() && m_LastReadPosition.isNull())) {
    // Clearing the position is what lets the following SAME rows recognise the NULL.
    m_LastReadPosition = RaOffset();
    ++m_FlagsIter;
    return true;
  }
  const unsigned char* fixedBegin = m_Block->m_FixedDataArray;
  const unsigned char* fixedEnd = fixedBegin + m_Block->getFixedSize();
  switch (m_FlagsIter.storageClass()) {
    case DbColSpec::STORAGE_CLASS_FIXED:
      if (m_FlagsIter.same()) {
        // The position is already behind the last value, so stepping back by its width finds it
        // again. m_LastReadPosition stays as it is, which gives repeated rows the same table
        // entry.
        ptr = m_FixedPos - m_Width;
      } else {
        // The first comparison is needed because a negative difference, cast to an unsigned type,
        // would look like plenty of room.
        if (m_FixedPos > fixedEnd || static_cast<std::size_t>(fixedEnd - m_FixedPos) < m_Width)
          handleErrorCorruptData(edbcorr_fixoob);
        ptr = m_FixedPos;
        m_LastReadPosition.m_PageId = RaOffset::Fixed;
        m_LastReadPosition.m_Offset = static_cast<std::uint32_t>(m_FixedPos - fixedBegin);
        // No padding is added between values: each fixed size is a multiple of its alignment.
        m_FixedPos += m_Width;
      }
      len = m_Width;
      break;
    case DbColSpec::STORAGE_CLASS_VARINPLACE:
      if (m_FlagsIter.same()) {
        ptr = m_FixedPos - m_Width;
      } else {
        if (m_FixedPos >= fixedEnd) handleErrorCorruptData(edbcorr_fixoob);
        const std::uint32_t length = *m_FixedPos;
        if (static_cast<std::size_t>(fixedEnd - m_FixedPos - 1) < length) handleErrorCorruptData(edbcorr_fixoob);
        m_LastReadPosition.m_PageId = RaOffset::Fixed;
        m_LastReadPosition.m_Offset = static_cast<std::uint32_t>(m_FixedPos - fixedBegin);
        // The pointer skips the length byte, while the saved position keeps it. For a length of 3
        // the position moves on by 4, and a SAME row steps back 3 to the first value byte.
        ptr = m_FixedPos + 1;
        m_Width = length;
        m_FixedPos += 1 + length;
      }
      len = m_Width;
      break;
    case DbColSpec::STORAGE_CLASS_VAREXT:
      readVarExt(ptr, len);
      // readVarExt has already advanced the row; leaving by break would advance it a second time
      // and skip a cell.
      return true;
    default:
      handleErrorCorruptData(edbcorr_storageclass);
  }
  UNIFIEDTABLE_ASSERT(m_FlagsIter.row() < m_FlagsIter.rowCount());
  ++m_FlagsIter;
  return true;
}

// Called by read only for a row that is neither finished nor NULL. It moves the row iterator
// itself.
void DataBufferBlock::Reader::readVarExt(const unsigned char*& ptr, std::uint32_t& len) {
  UNIFIEDTABLE_ASSERT(!m_FlagsIter.null() && m_FlagsIter.storageClass() == DbColSpec::STORAGE_CLASS_VAREXT);
  UNIFIEDTABLE_ASSERT(m_VarPage != nullptr);
  UNIFIEDTABLE_ASSERT(m_VarPos != nullptr);
  UNIFIEDTABLE_ASSERT(m_VarPos >= m_VarPage->begin());
  UNIFIEDTABLE_ASSERT(m_VarPos <= m_VarPage->fillpos());
  if (m_FlagsIter.same()) {
    // This works across rows because the page changes only when another stored value is needed, so
    // the last value still lies directly before m_VarPos.
    ptr = m_VarPos - m_Width;
    len = m_Width;
  } else {
    // The page is used up but the column has more values, so they continue at the start of the
    // next page.
    if (m_VarPos == m_VarPage->fillpos()) {
      const DbVarPage* next = m_VarPage->next();
      if (next == nullptr || !next->inUse()) handleErrorCorruptData(edbcorr_varoob);
      m_VarPage = next;
      m_VarPos = next->begin();
      UNIFIEDTABLE_ASSERT(m_VarPos < m_VarPage->fillpos());
    }
    m_LastReadPosition.m_PageId = RaOffset::Var + m_VarPage->id();
    // The saved offset points at the length prefix, not at the value, because the table keeps no
    // lengths and get decodes the prefix again.
    m_LastReadPosition.m_Offset = DataBufferTools::convertSize(static_cast<std::uint64_t>(m_VarPos - m_VarPage->begin()));
    const std::size_t left = static_cast<std::size_t>(m_VarPage->fillpos() - m_VarPos);
    std::uint32_t length = 0;
    const std::uint32_t prefix = DataBufferTools::decodeLengthPrefix(m_VarPos, left, length);
    if (prefix == 0) handleErrorCorruptData(edbcorr_utf2ucs);
    // A value never spans two pages.
    if (length > left - prefix) handleErrorCorruptData(edbcorr_varoob);
    ptr = m_VarPos + prefix;
    len = length;
    m_Width = length;
    m_VarPos += prefix + length;
  }
  UNIFIEDTABLE_ASSERT(m_FlagsIter.row() < m_FlagsIter.rowCount());
  ++m_FlagsIter;
}

// ---- Random access ----

struct DataBufferBlock::RandomAccessTableHandle::Impl {
  // The allocator is kept in the table so that reset can free it without the block.
  explicit Impl(viz::allocator& a) : alloc(a), matrix(a), varPageMap(a), fixedWidths(a) {}
  viz::allocator& alloc;
  // One position per cell, column after column.
  viz::vector<RaOffset> matrix;
  const unsigned char* fixedPageBegin = nullptr;
  const unsigned char* fixedPageEnd = nullptr;
  viz::vector<const DbVarPage*> varPageMap;
  // 0 marks a column that is not FIXED; get then takes the length from the data.
  viz::vector<std::uint32_t> fixedWidths;
  std::uint32_t numRows = 0;
  std::uint32_t numCols = 0;
};

// A second call keeps the existing table, so reset has to come first when the block's contents
// change.
void DataBufferBlock::RandomAccessTableHandle::init(const DataBufferBlock& block) {
  if (m_Pimpl != nullptr) return;
  viz::allocator& alloc = block.m_MemoryManager->getAllocator();
  Impl* impl = new (alloc.allocate(sizeof(Impl))) Impl(alloc);
  try {
    impl->fixedPageBegin = block.m_FixedDataArray;
    impl->fixedPageEnd = block.m_FixedDataArray + block.getFixedSize();
    impl->numRows = block.m_Flags.m_NumRows;
    impl->numCols = block.m_Flags.m_NumCols;
    UNIFIEDTABLE_ASSERT(impl->numRows > 0);
    UNIFIEDTABLE_ASSERT(impl->numCols > 0);
    impl->matrix.resize(static_cast<std::size_t>(impl->numCols) * impl->numRows);
    impl->fixedWidths.resize(impl->numCols, 0);
    for (std::uint32_t c = 0; c < impl->numCols; ++c) {
      Reader reader(block, block.m_Flags.getColumnIterator(c));
      reader.init();
      const unsigned char* ptr = nullptr;
      std::uint32_t len = 0;
      for (std::uint32_t r = 0; r < impl->numRows; ++r) {
        reader.read(ptr, len);
        // The position is taken after the read, so a SAME row gets its predecessor's entry and a
        // NULL row a null one.
        impl->matrix[static_cast<std::size_t>(c) * impl->numRows + r] = reader.lastReadPosition();
      }
      const StorageMatrix::Iterator it = block.m_Flags.getColumnIterator(c);
      if (it.storageClass() == DbColSpec::STORAGE_CLASS_FIXED) impl->fixedWidths[c] = getSizeForFixedType(it.valueClass());
    }
    const std::uint32_t numVarPages = block.countVarPagesInUse();
    // Indexed by page id, which lets get reach a page without walking the chain.
    impl->varPageMap.resize(numVarPages, nullptr);
    for (const DbVarPage* page = &block.m_FirstVarPage; page != nullptr && page->inUse(); page = page->next()) {
      if (page->id() >= numVarPages) break;
      impl->varPageMap[page->id()] = page;
    }
  } catch (...) {
    // The handle does not own the table yet, so a corrupt cell or a failed allocation must free it
    // here.
    impl->~Impl();
    alloc.deallocate(impl);
    throw;
  }
  // Set last, so is_valid is true only for a completely built table.
  m_Pimpl = impl;
}

void DataBufferBlock::RandomAccessTableHandle::reset() noexcept {
  if (m_Pimpl == nullptr) return;
  // The reference is copied out first because the table that holds it is destroyed before its
  // memory is returned.
  viz::allocator& alloc = m_Pimpl->alloc;
  m_Pimpl->~Impl();
  alloc.deallocate(m_Pimpl);
  m_Pimpl = nullptr;
}

// Needs a table built by init. The result points into the block's data and is valid only as long
// as that data.
DbPtrSize DataBufferBlock::RandomAccessTableHandle::get(std::uint32_t rowIdx, std::uint32_t colIdx) const {
  UNIFIEDTABLE_ASSERT(rowIdx < m_Pimpl->numRows);
  UNIFIEDTABLE_ASSERT(colIdx < m_Pimpl->numCols);
  // With 10 rows, row 3 of column 2 is entry 2 * 10 + 3 = 23.
  const RaOffset at = m_Pimpl->matrix[static_cast<std::size_t>(colIdx) * m_Pimpl->numRows + rowIdx];
  DbPtrSize result;
  if (at.isNull()) return result;
  if (at.isFixed()) {
    const unsigned char* p = m_Pimpl->fixedPageBegin + at.m_Offset;
    const std::uint32_t width = m_Pimpl->fixedWidths[colIdx];
    if (width != 0) {
      result.ptr = p;
      result.size = width;
    } else {
      // A VARINPLACE cell: its first byte is the length and the value follows.
      result.ptr = p + 1;
      result.size = *p;
    }
    return result;
  }
  UNIFIEDTABLE_ASSERT(at.varPageId() < m_Pimpl->varPageMap.size());
  const DbVarPage* page = m_Pimpl->varPageMap[at.varPageId()];
  const unsigned char* p = page->begin() + at.m_Offset;
  if (p >= page->fillpos()) handleErrorCorruptData(edbcorr_utf2ucs);
  std::uint32_t length = 0;
  // Only the prefix is decoded again; that the value fits its page was checked by the reader when
  // the table was built.
  const std::uint32_t prefix = DataBufferTools::decodeLengthPrefix(p, static_cast<std::size_t>(page->fillpos() - p), length);
  if (prefix == 0) handleErrorCorruptData(edbcorr_utf2ucs);
  result.ptr = p + prefix;
  result.size = length;
  return result;
}

void DataBufferBlock::setupForRandomReadAccess() {
  // For 8 rows or fewer nothing is built and no error is raised, so callers must ask
  // hasRandomReadAccess before getRandom.
  if (m_Flags.m_NumRows > 8) m_RaTable.init(*this);
}

// ---- Var pages and diagnosis ----

void DataBufferBlock::fetchVarData(DataBufferTools::FetchChunkReceiver& receiver) const {
  // Chunks arrive in chain order, the order in which VAREXT offsets count. Pages not in use are
  // passed on too, with their fill as the length.
  for (const DbVarPage* page = &m_FirstVarPage; page != nullptr; page = page->next())
    receiver.processChunk(page->begin(), page->fill());
}

std::uint32_t DataBufferBlock::determineVarDataSize() const {
  // The sum is kept in 64 bits so that it cannot wrap before convertSize narrows it.
  std::uint64_t n = 0;
  for (const DbVarPage* page = &m_FirstVarPage; page != nullptr; page = page->next()) n += page->fill();
  return DataBufferTools::convertSize(n);
}

std::uint32_t DataBufferBlock::determineVarDataCapacity() const {
  std::uint64_t n = 0;
  for (const DbVarPage* page = &m_FirstVarPage; page != nullptr; page = page->next()) n += page->capacity();
  return DataBufferTools::convertSize(n);
}

std::uint32_t DataBufferBlock::countVarPagesInUse() const {
  // The first page counts even when it is empty, so the result is at least 1. Counting ends at the
  // first later page that is unused or unfilled.
  std::uint32_t count = 1;
  for (const DbVarPage* page = m_FirstVarPage.next(); page != nullptr && page->inUse() && page->fill() != 0;
       page = page->next()) {
    // Ids must run without gaps, since init uses them as indexes into a map of this many entries.
    UNIFIEDTABLE_ASSERT(page->id() == count);
    ++count;
  }
  return count;
}

void DataBufferBlock::checkOffsetConsistency() const {
  const std::uint32_t offsetBoundFix = getFixedSize();
  const std::uint32_t offsetBoundVar = determineVarDataSize();
  // Fixed and var offsets count from different starts, so each group is compared only within
  // itself.
  for (int pass = 0; pass < 2; ++pass) {
    const bool varPass = pass == 1;
    bool haveLast = false;
    std::uint32_t jlast = 0;
    for (std::uint32_t j = 0; j < m_Flags.m_NumCols; ++j) {
      const bool isVar = m_Flags.getColumnIterator(j).storageClass() == DbColSpec::STORAGE_CLASS_VAREXT;
      if (isVar != varPass) continue;
      const std::uint32_t offset = getOffset(j);
      if (varPass) {
        UNIFIEDTABLE_ASSERT(offset <= offsetBoundVar);
      } else {
        UNIFIEDTABLE_ASSERT(offset <= offsetBoundFix);
      }
      if (haveLast) {
        UNIFIEDTABLE_ASSERT(getOffset(jlast) <= offset);
        // Two neighbours may share an offset only if the earlier one stores nothing. Offsets 0,
        // 16, 16 are valid when the second column has no stored values.
        UNIFIEDTABLE_ASSERT(getOffset(jlast) < offset || m_Flags.countStoredValuesInColumn(jlast) == 0);
      }
      haveLast = true;
      jlast = j;
    }
  }
}

// Pages in use must form an unbroken run at the front of the chain, with each base continuing
// where the previous page's fill ends.
void DataBufferBlock::checkVarPageConsistency() const {
  UNIFIEDTABLE_ASSERT(m_FirstVarPage.offsetBase() == 0);
  UNIFIEDTABLE_ASSERT(m_FirstVarPage.id() == 0);
  const DbVarPage* prev = &m_FirstVarPage;
  bool inUse = true;
  for (const DbVarPage* act = m_FirstVarPage.next(); act != nullptr; prev = act, act = act->next()) {
    if (inUse && act->inUse()) {
      UNIFIEDTABLE_ASSERT(act->fill() > 0);
      UNIFIEDTABLE_ASSERT(act->offsetBase() == prev->offsetBase() + prev->fill());
      UNIFIEDTABLE_ASSERT(act->id() == prev->id() + 1);
    } else {
      // Once one page is unused, every later page must be unused as well, even if it claims
      // otherwise.
      inUse = false;
      UNIFIEDTABLE_ASSERT(act->offsetBase() == DbVarPage::InvalidOffset);
      UNIFIEDTABLE_ASSERT(act->fill() == 0);
    }
  }
}

}  // namespace impl
}  // namespace UnifiedTable
