// TMemData: sort order from IndexFieldNames, record comparison and the
// in-place quicksort of the item list.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/KwFormat.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Filter.h"
#include "memdata/MemData.MemData.h"

namespace kw {

void TMemData::FreeSortResources() {
  std::free(CalcRecBuf);
  CalcRecBuf = nullptr;
  std::free(CalcRecBuf2);
  CalcRecBuf2 = nullptr;
  // While attached, the column list is left as it is; only the scratch buffers go.
  if (SortColumns && !IsAttached()) SortColumns->Clear();
}

// The text is always stored, but how much follows depends on the state: an active object parses
// and sorts at once, a prepared one only parses, and otherwise nothing more happens. Setting the
// same text again does not sort again.
void TMemData::SetIndexFieldNames(const std::string& value) {
  if (value == IndexFieldNames) return;
  IndexFieldNames = value;
  if (Active) {
    ParseIndexFieldNames();
    SortItems();
  } else if (Prepared) {
    ParseIndexFieldNames();
  }
}

void TMemData::ParseIndexFieldNames() {
  FreeSortResources();
  if (!SortColumns) return;
  bool blank = true;
  for (char c : IndexFieldNames)
    if (static_cast<unsigned char>(c) > ' ') blank = false;
  if (blank) return;
  CheckIndexFieldNames();
  TBoolParser parser(IndexFieldNames);
  parser.QuotedString = true;
  std::string text;
  int32_t code = parser.GetNext(text);
  // Captures code and text by reference, so it judges the token read last.
  auto isSeparator = [&] { return code == lcSymbol && (text == ";" || text == ","); };
  const auto invalid = [] { throw Exception(std::string(memdata_msg::InvalidIndexFieldNames)); };
  while (code != lcEnd) {
    std::string name;
    bool haveName = true;
    if (code == lxLeftSqBracket) {
      // Between brackets, blanks and quotes belong to the name, so [Unit Price] is gathered token
      // by token into one name. Both flags must be set back before the next token outside the
      // brackets is read.
      parser.OmitBlank = false;
      parser.NoStringQuotes = true;
      for (;;) {
        code = parser.GetNext(text);
        if (code == lcEnd || code == lxRightSqBracket) break;
        name += text;
      }
      parser.OmitBlank = true;
      parser.NoStringQuotes = false;
    } else if (code == lcIdent || code == lcNumber || code == lcString) {
      name = text;
    } else if (isSeparator()) {
      // Empty entries are skipped: "A;;B" gives two columns.
      haveName = false;
    } else {
      invalid();
    }
    if (!haveName) {
      code = parser.GetNext(text);
      continue;
    }
    TFieldDesc* field = FindField(name);
    // The name is tried with its quotes first and without them only if that finds no field. The
    // size test makes sure at least one character is left.
    if (!field && name.size() > 2 &&
        ((name.front() == '\'' && name.back() == '\'') || (name.front() == '"' && name.back() == '"')))
      field = FindField(name.substr(1, name.size() - 2));
    if (!field) throw Exception(Format(memdata_msg::FieldNotFound, {name}));
    auto column = std::make_unique<TSortColumn>();
    column->Field = field;
    InitSortColumn(*column);
    // Taken before the move, which empties column; the list owns the object from then on.
    TSortColumn* col = column.get();
    SortColumns->Add(std::move(column));
    // Each column takes at most one direction and one kind, in either order: "Name DESC CIS" is
    // accepted, "Name ASC DESC" throws.
    bool direction = false, kind = false;
    for (code = parser.GetNext(text); code != lcEnd && !isSeparator(); code = parser.GetNext(text)) {
      if (code != lcIdent) invalid();
      std::string word = text;
      for (auto& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (word == "DESC" || word == "ASC") {
        if (direction) invalid();
        direction = true;
        col->Descending = word == "DESC";
      } else if (word == "CIS" || word == "CS" || word == "BIN") {
        if (kind) invalid();
        kind = true;
        col->SortType = word == "CIS" ? stCaseInsensitive : word == "CS" ? stCaseSensitive : stBinary;
      } else {
        invalid();
      }
    }
  }
}

// Returns -1, 0 or 1 from the first column that differs, and 0 when there are no columns.
// Calculated fields are compared in the scratch buffers, the others in the records passed in.
int32_t TMemData::CompareRecords(void* recBuf1, void* recBuf2) {
  calcFilledThisCompare_ = false;
  for (int32_t c = 0; c < SortColumns->Count(); ++c) {
    TSortColumn* col = (*SortColumns)[c];
    TFieldDesc* field = col->Field;
    const int sign = col->Descending ? -1 : 1;
    const TCompareOptions options = GetSortOptions(col->SortType);
    void* r1 = recBuf1;
    void* r2 = recBuf2;
    if (field->Kind == fdkCalculated) {
      EnsureCalcBufs();
      if (!calcFilledThisCompare_) {
        if (OnGetCachedBuffer) {
          OnGetCachedBuffer(CalcRecBuf, recBuf1);
          OnGetCachedBuffer(CalcRecBuf2, recBuf2);
        }
        calcFilledThisCompare_ = true;
      }
      r1 = CalcRecBuf;
      r2 = CalcRecBuf2;
    }
    const bool null1 = GetNull(field, r1);
    const bool null2 = GetNull(field, r2);
    int result;
    if (null1 && null2) {
      result = 0;
    } else if (null1) {
      // NULL sorts before a value unless coInvertNullOrder is set. The sign is applied later, so
      // without that option a descending column gives -1 * -1 = 1 and puts NULL last.
      result = (options & coInvertNullOrder) ? 1 : -1;
    } else if (null2) {
      result = (options & coInvertNullOrder) ? -1 : 1;
    } else if (field->HasParent()) {
      void* v = nullptr;
      uint16_t len = 0;
      bool blank = true, noCopy = true;
      GetChildFieldValue(field, r1, v, len, blank, noCopy);
      // When noCopy is false the value is an allocated copy that belongs to this method, so it
      // must be freed on the throwing path as well.
      try {
        result = CompareFieldWithValue(v, len, field->DataType(), field, r2, options);
      } catch (...) {
        if (!noCopy) std::free(v);
        throw;
      }
      if (!noCopy) std::free(v);
    } else {
      auto* base = static_cast<uint8_t*>(r1);
      uint16_t len = 0;
      // Such fields keep a two-byte length at DataOffset, apart from the data at Offset. memcpy
      // reads it without needing an aligned address.
      if (field->HasValueLen) std::memcpy(&len, base + field->DataOffset, 2);
      result = CompareFieldWithValue(base + field->Offset, len, field->DataType(), field, r2, options);
    }
    result *= sign;
    if (result != 0) return result > 0 ? 1 : -1;
  }
  return 0;
}

int32_t TMemData::CompareItems(PItemHeader a, PItemHeader b, bool bySavedRecNo) {
  if (!bySavedRecNo) return CompareRecords(ItemRecord(a), ItemRecord(b));
  // Items numbered after the order was saved (or hidden then) come last.
  const int32_t x = a->SavedRecNo, y = b->SavedRecNo;
  // Two rows without a saved number tie, and the stable sort keeps them in their present order.
  // Saved numbers 2, 0, 1 come out as 1, 2, 0.
  if (x <= 0 && y <= 0) return 0;
  if (x <= 0) return 1;
  if (y <= 0) return -1;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Swaps the places of two items by relinking them. All four neighbours are read first because the
// assignments below overwrite the links.
void TMemData::ExchangeItems(PItemHeader p, PItemHeader q) {
  if (p == q) return;
  PItemHeader pPrev = p->Prev, pNext = p->Next, qPrev = q->Prev, qNext = q->Next;
  // Neighbours need their own case: here q->Prev is p, so the general branch would link p to
  // itself.
  if (pNext == q) {
    p->Prev = q;
    p->Next = qNext;
    q->Prev = pPrev;
    q->Next = p;
    if (pPrev) pPrev->Next = q;
    if (qNext) qNext->Prev = p;
  } else if (qNext == p) {
    ExchangeItems(q, p);
    return;
  } else {
    p->Prev = qPrev;
    p->Next = qNext;
    q->Prev = pPrev;
    q->Next = pNext;
    if (pPrev) pPrev->Next = q;
    if (pNext) pNext->Prev = q;
    if (qPrev) qPrev->Next = p;
    if (qNext) qNext->Prev = p;
  }
  // The else matters: two separate tests would set FirstItem to q and then straight back to p. The
  // same goes for LastItem.
  if (FirstItem == p)
    FirstItem = q;
  else if (FirstItem == q)
    FirstItem = p;
  if (LastItem == q)
    LastItem = p;
  else if (LastItem == p)
    LastItem = q;
}

// The first three arguments are ignored; the whole list is sorted from FirstItem. The sort is
// stable, so rows with equal keys keep their order.
void TMemData::QuickSortItems(PItemHeader, PItemHeader, PItemHeader, bool bySaved) {
  // Items are relinked, never copied: sort the item pointers, then rebuild
  // the links in the new order.
  std::vector<PItemHeader> items;
  for (PItemHeader i = FirstItem; i; i = i->Next) items.push_back(i);
  std::stable_sort(items.begin(), items.end(),
                   [&](PItemHeader a, PItemHeader b) { return CompareItems(a, b, bySaved) < 0; });
  PItemHeader prev = nullptr;
  for (PItemHeader i : items) {
    i->Prev = prev;
    if (prev) prev->Next = i;
    prev = i;
  }
  // The new last item still has its old Next, which would lead back into the list or make it
  // circular.
  if (prev) prev->Next = nullptr;
  FirstItem = items.empty() ? nullptr : items.front();
  LastItem = prev;
}

void TMemData::SortItems() {
  if (!FirstItem) return;
  // Sort columns win over a saved order; with neither, the rows stay as they are.
  if (SortColumns->Count() == 0 && !OrderSaved) return;
  if (SortColumns->Count() > 0) {
    QuickSortItems(FirstItem, LastItem, FirstItem, false);
    RenumberItems(nullptr, roFull);
  } else {
    QuickSortItems(FirstItem, LastItem, FirstItem, true);
    OrderSaved = true;
    RenumberItems(nullptr, roFull);
    OrderSaved = false;
  }
}

// Moves the current item past one neighbour at a time, so the other rows must already be in order.
// Keys 5, 2, 3 with 5 current and direction 1 become 2, 5, 3 and then 2, 3, 5. An equal neighbour
// stops the move. Only links change here, not record numbers.
void TMemData::MoveToSortedPosition(int32_t direction) {
  if (direction == 0 || !CurrentItem) return;
  if (direction > 0) {
    while (CurrentItem->Next && CompareRecords(ItemRecord(CurrentItem), ItemRecord(CurrentItem->Next)) > 0)
      ExchangeItems(CurrentItem, CurrentItem->Next);
  } else {
    while (CurrentItem->Prev && CompareRecords(ItemRecord(CurrentItem), ItemRecord(CurrentItem->Prev)) < 0)
      ExchangeItems(CurrentItem->Prev, CurrentItem);
  }
}

}  // namespace kw
