/*
 * Wraps a reference-counted chain of bytes as a field value that can be read, edited, converted
 * between ANSI and UTF-16 text, and undone. Reads and writes pass through to the current data
 * object. In cached mode the first edit sets the old contents aside; Commit then drops that copy,
 * and Cancel puts it back as the current data. SetUseRollback shows the old contents for a while
 * by switching the data pointer. Text, byte, stream and file access are built on Clear, Read and
 * Write, so they share the same undo handling.
 */
#include "memdata/MemData.Blob.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

#include "base/KwUtf.h"

#include "memdata/MemData.Errors.h"

namespace kw {

// A virtual call in a constructor runs this class's version, so the first data object is a plain
// TKwBlobData even if a subclass overrides CreateBlobData. EnableRollback does reach the override.
TBlob::TBlob(bool isUnicode) : isUnicode_(isUnicode) { data_ = CreateBlobData(); }

TBlob::~TBlob() {
  // A destroyed blob is never valid again.
  marker_ = 0;
  if (savedData_) {
    // Put the current data back so that every chain is released once.
    std::swap(data_, savedData_);
    ReleaseShared(savedData_);
  }
  ReleaseShared(data_);
  ReleaseShared(rollbackData_);
}

TBlob* TBlob::CreateClone() const { return new TBlob(isUnicode_); }

TKwBlobData* TBlob::CreateBlobData() const { return new TKwBlobData(); }

void TBlob::CheckValid() const {
  if (marker_ != kValidMarker) throw Exception(std::string(memdata_msg::InvalidBlob));
}

void TBlob::CheckCached() const {
  if (!cached_) throw Exception(std::string(memdata_msg::BlobNotCached));
}

// Call it only while no rollback copy is held, because the pointer is simply overwritten; the
// callers in this file test for that first. CopyTo moves the old pieces into the rollback object
// and leaves data_ with a fresh copy.
void TBlob::EnableRollback() {
  CheckCached();
  TKwBlobData* rb = CreateBlobData();
  data_->CopyTo(*rb);
  rollbackData_ = rb;
}

int64_t TBlob::GetSize() { return data_->GetSize(); }

void TBlob::SetSize(int64_t newSize) { data_->SetSize(newSize); }

void TBlob::SetIsUnicode(bool value) {
  if (value == isUnicode_) return;
  if (GetSize() > 0) {
    // The text must be read under the old flag and written back under the new one. For example,
    // "ab" takes 2 bytes as ANSI and 4 as UTF-16.
    std::string text = GetAsString();
    isUnicode_ = value;
    SetAsString(text);
  } else {
    isUnicode_ = value;
  }
}

int64_t TBlob::GetSizeAsAnsi() {
  KW_ASSERT(isUnicode_, "MemData");
  return data_->GetSizeAsAnsi();
}

int64_t TBlob::GetSizeAsUnicode() {
  KW_ASSERT(!isUnicode_, "MemData");
  return data_->GetSizeAsUnicode();
}

int64_t TBlob::Read(int64_t position, int64_t count, void* dest) {
  CheckValid();
  LoadIfNeeded();
  return data_->Read(position, count, dest);
}

void TBlob::Write(int64_t position, int64_t count, const void* source) {
  CheckValid();
  // Later edits find the copy already there and leave it alone, so Cancel returns to the state
  // before the first edit and not just the last one.
  if (cached_ && !rollbackData_) EnableRollback();
  data_->Write(position, count, source);
}

void TBlob::Clear() {
  // A null value has nothing to undo, so no rollback copy is made and just leftover empty pieces
  // are dropped. An empty value that is not null takes the path below, so Cancel can restore that
  // difference.
  if (IsNull()) {
    if (data_->FirstPiece()) data_->Clear();
    return;
  }
  if (cached_ && !rollbackData_) EnableRollback();
  data_->Clear();
}

// Unlike Clear, cutting to 0 does not turn the value into null.
void TBlob::Truncate(int64_t newSize) {
  if (cached_ && !rollbackData_) EnableRollback();
  data_->Truncate(newSize);
}

void TBlob::Defragment(int64_t minSize) { data_->Defragment(minSize); }

void TBlob::LoadFromStream(std::istream& stream) {
  Clear();
  stream.seekg(0, std::ios::end);
  auto size = static_cast<int64_t>(stream.tellg());
  std::string chunk(static_cast<size_t>(GetPieceSize()), '\0');
  int64_t pos = 0;
  if (size < 0) {
    // A stream without positions (a pipe): everything up to its end.
    stream.clear();
    for (;;) {
      stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // The last read usually comes up short and sets the fail state, so its bytes are stored
      // before the stream is tested. With a piece size of 4, a pipe of 10 bytes gives reads of 4,
      // 4 and 2.
      const int64_t n = stream.gcount();
      if (n > 0) Write(pos, n, chunk.data());
      pos += n;
      if (stream.bad()) throw Exception("Stream read error");
      if (!stream) return;
    }
  }
  // With no Write after the Clear, an empty stream leaves the blob null, whereas SetAsString with
  // an empty text leaves it empty but not null.
  if (size == 0) return;
  stream.seekg(0, std::ios::beg);
  while (pos < size) {
    int64_t n = std::min<int64_t>(size - pos, GetPieceSize());
    stream.read(chunk.data(), n);
    // Chunks stored before a short read stay in the blob when this throws.
    if (stream.gcount() != n) throw Exception("Stream read error");
    Write(pos, n, chunk.data());
    pos += n;
  }
}

void TBlob::SaveToStream(std::ostream& stream) {
  std::string chunk(static_cast<size_t>(GetPieceSize()), '\0');
  int64_t pos = 0;
  // At the end of the value Read returns 0, which ends the loop; a null value writes nothing.
  for (;;) {
    int64_t n = Read(pos, GetPieceSize(), chunk.data());
    if (n <= 0) break;
    stream.write(chunk.data(), n);
    pos += n;
  }
}

void TBlob::Commit() {
  ReleaseShared(rollbackData_);
  rollbackData_ = nullptr;
}

void TBlob::Cancel() {
  if (!rollbackData_) return;
  ReleaseShared(data_);
  // The reference held by rollbackData_ passes to data_, so the field is cleared without a
  // release.
  data_ = rollbackData_;
  rollbackData_ = nullptr;
}

void TBlob::SetUseRollback(bool value) {
  if (value) {
    // A non-null savedData_ marks the rollback view as on, so a repeated call changes nothing.
    // Without a rollback copy the view stays on the current data.
    if (!savedData_ && rollbackData_) {
      savedData_ = data_;
      data_ = rollbackData_;
    }
  } else if (savedData_) {
    data_ = savedData_;
    savedData_ = nullptr;
  }
}

void TBlob::SetData(TKwBlobData* data) {
  // While the rollback view is on, data_ points at the old contents, so replacing it then would
  // hit the wrong object.
  KW_ASSERT(!UseRollback() && data != nullptr, "MemData");
  if (data == data_) return;
  data->AddRef();
  ReleaseShared(data_);
  data_ = data;
}

TBlob* TBlob::Clone(bool fromRollback, bool shareData) {
  TBlob* result = CreateClone();
  try {
    if (fromRollback) {
      // The view is switched just long enough to pick up the pointer, then put back as the caller
      // had it. If there is no rollback copy, the current data is shared instead.
      bool was = UseRollback();
      SetUseRollback(true);
      TKwBlobData* shown = data_;
      if (!was) SetUseRollback(false);
      result->SetData(shown);
    } else if (shareData) {
      // Both blobs now use one data object and nothing splits them on a write, so an edit through
      // one shows in the other.
      result->SetData(data_);
    }
  } catch (...) {
    result->Release();
    throw;
  }
  return result;
}

// The source must be another blob, because this one is cleared before the first read. The bytes
// are copied raw, so the Unicode flag is taken over without conversion. A source without bytes
// leaves this blob null.
void TBlob::Assign(TBlob& source) {
  Clear();
  isUnicode_ = source.isUnicode_;
  std::string chunk(65536, '\0');
  int64_t pos = 0;
  for (;;) {
    int64_t n = source.Read(pos, 65536, chunk.data());
    if (n <= 0) break;
    Write(pos, n, chunk.data());
    pos += n;
  }
}

bool TBlob::IsEmpty() {
  LoadIfNeeded();
  return data_->IsEmpty();
}

bool TBlob::IsNull() {
  LoadIfNeeded();
  // Appending pieces directly does not reset the null flag, so a first piece that holds bytes also
  // counts as a value.
  return data_->IsNull() && (!data_->FirstPiece() || data_->FirstPiece()->Used == 0);
}

void TBlob::AddCR() {
  CheckValid();
  LoadIfNeeded();
  if (cached_ && !rollbackData_) EnableRollback();
  if (isUnicode_)
    data_->AddCRWide();
  else
    data_->AddCR();
}

void TBlob::RemoveCR() {
  CheckValid();
  LoadIfNeeded();
  if (cached_ && !rollbackData_) EnableRollback();
  if (isUnicode_)
    data_->RemoveCRWide();
  else
    data_->RemoveCR();
}

int64_t TBlob::AnsiPosToUnicodeOffset(int64_t position) {
  KW_ASSERT(isUnicode_, "MemData");
  return data_->AnsiPosToUnicodeOffset(position);
}

int64_t TBlob::UnicodeOffsetToAnsiPos(int64_t offset) {
  KW_ASSERT(!isUnicode_, "MemData");
  return data_->UnicodeOffsetToAnsiPos(offset);
}

std::string TBlob::GetAsString() {
  int64_t size = GetSize();
  std::string raw(static_cast<size_t>(size), '\0');
  // A count of 0 asks Read for everything from the position on.
  if (size > 0) raw.resize(static_cast<size_t>(Read(0, 0, raw.data())));
  if (!isUnicode_) return raw;
  std::u16string w(raw.size() / 2, u'\0');
  std::memcpy(w.data(), raw.data(), w.size() * 2);
  return ConvertWideToAnsi(w);
}

void TBlob::SetAsString(const std::string& text) {
  if (isUnicode_) {
    SetAsWideString(ConvertAnsiToWide(text));
    return;
  }
  Clear();
  Write(0, static_cast<int64_t>(text.size()), text.data());
}

std::u16string TBlob::GetAsWideString() {
  if (!isUnicode_) return ConvertAnsiToWide(GetAsString());
  int64_t size = GetSize();
  // Rounds up so that an odd last byte still fits: 5 bytes need 3 units. GetAsString rounds down
  // and drops such a byte.
  std::u16string w(static_cast<size_t>((size + 1) / 2), u'\0');
  if (size > 0) Read(0, 0, w.data());
  return w;
}

void TBlob::SetAsWideString(const std::u16string& text) {
  if (isUnicode_) {
    Clear();
    Write(0, static_cast<int64_t>(text.size()) * 2, text.data());
    return;
  }
  std::string u8 = ConvertWideToAnsi(text);
  SetAsBytes(std::vector<uint8_t>(u8.begin(), u8.end()));
}

std::vector<uint8_t> TBlob::GetAsBytes() {
  int64_t size = GetSize();
  std::vector<uint8_t> b(static_cast<size_t>(size));
  if (size > 0) b.resize(static_cast<size_t>(Read(0, 0, b.data())));
  return b;
}

void TBlob::SetAsBytes(const std::vector<uint8_t>& bytes) {
  Clear();
  // Even with no bytes this Write matters, as it marks the value as not null.
  Write(0, static_cast<int64_t>(bytes.size()), bytes.data());
}

void TBlob::LoadFromFile(const std::string& fileName) {
  // Binary mode keeps the size found by seeking equal to the bytes read. The file is opened before
  // the blob is cleared, so a failed open leaves the old value in place.
  std::ifstream f(fileName, std::ios::binary);
  if (!f) throw Exception("Cannot open file");
  LoadFromStream(f);
}

void TBlob::SaveToFile(const std::string& fileName) {
  std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
  if (!f) throw Exception("Cannot create file");
  SaveToStream(f);
}

}  // namespace kw
