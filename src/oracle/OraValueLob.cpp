/*
 * Moves LOB contents between the server, reached through an OCI locator, and the piece list of the
 * base blob. ReadLobData fills the pieces and WriteLob replaces the server value with them; in
 * between, Read and Write work on the pieces, except that Read asks the server when contents are
 * not cached. LoadPending means that the pieces do not hold the server value yet, so sizes come
 * from the locator and LoadIfNeeded fetches the contents. The locator may be owned or borrowed,
 * and only an owned one is freed.
 */
#include "oracle/OraValueLob.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/KwUtf.h"

namespace kw {

namespace {

constexpr const char* kNotAllocated = "Lob is not allocated";
constexpr const char* kNoSvcCtx = "OCISvcCtx is not defined";
constexpr const char* kNotInited = "Lob locator should be inited";
constexpr const char* kInvalidLobType = "Invalid LOB type.";
constexpr const char* kUnicodeRequired = "IsUnicode must be set to True for CLOB in Unicode OCI environment";

constexpr ub2 kUtf16CharsetId = 1000;
constexpr ub1 kFirstPiece = 1;  // OCI_FIRST_PIECE
constexpr ub1 kNextPiece = 2;   // OCI_NEXT_PIECE
constexpr ub1 kOnePiece = 0;    // OCI_ONE_PIECE
constexpr ub1 kTempBlob = 1;    // OCI_TEMP_BLOB
constexpr ub1 kTempClob = 2;    // OCI_TEMP_CLOB
constexpr ub2 kSessionDuration = 10;
constexpr ub4 kAllBytes = 0xFFFFFFFFu;

bool IsUtf8Charset(uint16_t id) { return id >= 870 && id <= 873; }

}  // namespace

TOraLob::TOraLob(TOCISvcCtx* svcCtx) : TCompressedBlob(false), svcCtx_(svcCtx) {}

TOraLob::~TOraLob() {
  try {
    DoFreeLob();
  } catch (...) {
  }
}

void TOraLob::CheckLocator() const {
  if (locator_ == nullptr) throw Exception(kNotAllocated);
}

void TOraLob::CheckSvcCtx() const {
  if (svcCtx_ == nullptr) throw Exception(kNoSvcCtx);
}

void TOraLob::CheckStatus(sword status) const {
  if (status != OCI_SUCCESS) API().RaiseSvcCtxError(status, svcCtx_);
}

int TOraLob::CharSize() const { return IsUnicode() ? 2 : 1; }

void TOraLob::AllocLob() {
  if (locator_ != nullptr) return;
  CheckSvcCtx();
  CheckStatus(API().Call<oci8::OCIDescriptorAlloc>(svcCtx_->EnvHandle(), &locator_,
                                                   OCI_DTYPE_LOB, size_t{0}, static_cast<void**>(nullptr)));
  ownsLocator_ = true;
}

void TOraLob::DoFreeLob() {
  if (locator_ != nullptr && svcCtx_ != nullptr) {
    // The temporary LOB goes first, since the server call needs the locator that the next call
    // frees. A borrowed locator is only forgotten.
    if (ownsLocator_ && IsTemporary() && IsInit())
      API().Call<oci8::OCILobFreeTemporary>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                            locator_);
    if (ownsLocator_) API().Call<oci8::OCIDescriptorFree>(locator_, OCI_DTYPE_LOB);
  }
  locator_ = nullptr;
  // Makes ReadCharsetForm ask again for the next locator.
  CharsetForm = 0;
  ownsLocator_ = false;
}

void* TOraLob::GetOCILobLocator() {
  AllocLob();
  return locator_;
}

void** TOraLob::GetOCILobLocatorPtr() {
  AllocLob();
  return &locator_;
}

void TOraLob::SetOCILobLocator(void* locator) {
  // Frees an owned locator before it is replaced. LoadPending is not changed, so the caller
  // decides whether the new value is to be read.
  DoFreeLob();
  locator_ = locator;
  if (locator != nullptr) ownsLocator_ = false;
}

bool TOraLob::IsTemporary() {
  CheckSvcCtx();
  if (ClientVersion() < 8100 || locator_ == nullptr) return false;
  ocilob::boolean temporary = 0;
  CheckStatus(API().Call<oci8::OCILobIsTemporary>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(),
                                                  locator_, &temporary));
  return temporary != 0;
}

bool TOraLob::IsInit() {
  CheckLocator();
  CheckSvcCtx();
  ocilob::boolean initialized = 0;
  CheckStatus(API().Call<oci8::OCILobLocatorIsInit>(svcCtx_->EnvHandle(),
                                                    svcCtx_->ErrorHandle(), locator_, &initialized));
  return initialized != 0;
}

uint32_t TOraLob::GetLength() {
  CheckLocator();
  CheckSvcCtx();
  // An allocated locator that points to no LOB yet counts as empty, which avoids an error from the
  // length call.
  if (!IsInit()) return 0;
  ub4 length = 0;
  CheckStatus(API().Call<oci8::OCILobGetLength>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                                locator_, &length));
  return length;
}

void TOraLob::ReadCharsetForm() {
  // 0 means not known yet, so a non-zero form is asked for once per locator. Form 2 is the
  // national character set and turns the type into ltNClob; later reads and writes pass the form
  // on.
  if (CharsetForm != 0) return;
  CheckLocator();
  CheckSvcCtx();
  ub1 form = 0;
  CheckStatus(API().Call<oci8::OCILobCharSetForm>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(),
                                                  locator_, &form));
  CharsetForm = form;
  if (form == 2) LobType = ltNClob;
}

void TOraLob::CreateTemporary(TLobType lobType) {
  CheckSvcCtx();
  svcCtx_->Home()->CheckOCI81();
  FreeLob();
  if (lobType != ltBlob && lobType != ltClob && lobType != ltNClob) throw Exception(kInvalidLobType);
  LobType = lobType;
  // Set after FreeLob, which clears the form. CLOB and NCLOB share one kind of temporary LOB and
  // differ only in this form, which is passed on from client 9.0 and given as 0 before.
  CharsetForm = lobType == ltNClob ? 2 : 1;
  const ub1 kind = lobType == ltBlob ? kTempBlob : kTempClob;
  AllocLob();
  CheckStatus(API().Call<oci8::OCILobCreateTemporary>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), locator_, ub2{0},
      static_cast<ub1>(ClientVersion() >= 9000 ? CharsetForm : 0), kind,
      static_cast<ocilob::boolean>(cacheContents_ ? 1 : 0), kSessionDuration));
}

// Goes to the data object directly: this class's own Truncate(0) would also clear LoadPending.
void TOraLob::DropPieces() { TCompressedBlob::GetData()->Truncate(0); }

void TOraLob::ReadLobData(PPieceHeader& buffer, int32_t prefetchSize) {
  LoadPending = false;
  CheckLocator();
  CheckSvcCtx();
  DropPieces();
  if (!IsInit()) {
    cacheContents_ = true;
    return;
  }
  ReadCharsetForm();
  const ub2 charsetId = IsUnicode() ? kUtf16CharsetId : CharsetId;
  // The length takes an extra call, so it is asked only for prefetch and Direct mode; otherwise 0
  // stands for unknown. If GetPieceSize gave 1000 and GetMaxPieceSize 50000, a length of 300 or 0
  // would give pieces of 1000, 20000 one of 20000, and 90000 pieces of 50000. For a CLOB the
  // length counts characters, so one piece may not be enough; the loop then reads on.
  const uint32_t length = (prefetchSize >= 0 || svcCtx_->Home()->IsDirect()) ? GetLength() : 0;
  int32_t pieceSize = GetMaxPieceSize();
  if (static_cast<int64_t>(length) < pieceSize) pieceSize = std::max<int32_t>(GetPieceSize(), static_cast<int32_t>(length));
  const uint16_t version = ClientVersion();
  ub1 pieceCode = kFirstPiece;
  sword status = OCI_SUCCESS;
  do {
    const bool useBuffer = buffer != nullptr && buffer->Size >= pieceSize;
    PPieceHeader piece = useBuffer ? buffer : TBlob::AllocPiece(pieceSize);
    uint8_t* data = TKwBlobData::GetPieceData(piece);
    int64_t bytesRead = 0;
    try {
      if (version >= 10000) {
        // Asks for everything up to the end, handed out piece by piece; each call reports in
        // byteAmount what it put in this piece. A first read of a value within the prefetch size
        // names its exact length instead: prefetch 4000 and length 1200 give 1200 for both
        // amounts.
        ocilob::oraub8 byteAmount = kAllBytes;
        ocilob::oraub8 charAmount = 0;
        if (version >= 11000 && prefetchSize > 0 && pieceCode == kFirstPiece &&
            static_cast<int64_t>(length) <= prefetchSize) {
          byteAmount = length;
          charAmount = length;
        }
        status = API().Call<oci8::OCILobRead2>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                               locator_, &byteAmount, &charAmount, ocilob::oraub8{1}, data,
                                               static_cast<ocilob::oraub8>(pieceSize), pieceCode,
                                               static_cast<void*>(nullptr), static_cast<ocilob::ReadCallback>(nullptr),
                                               charsetId, CharsetForm);
        bytesRead = static_cast<int64_t>(byteAmount);
        pieceCode = kNextPiece;
      } else {
        // The older call streams to the end when given 0 and reports characters for text, so 5
        // UTF-16 characters count as 10 bytes below.
        ub4 amount = 0;
        status = API().Call<oci8::OCILobRead>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                              locator_, &amount, ub4{1}, data, static_cast<ub4>(pieceSize),
                                              static_cast<void*>(nullptr), static_cast<ocilob::ReadCallback>(nullptr),
                                              charsetId, CharsetForm);
        bytesRead = LobType != ltBlob ? static_cast<int64_t>(amount) * CharSize() : amount;
      }
      if (status != OCI_SUCCESS && status != OCI_NEED_DATA) API().RaiseSvcCtxError(status, svcCtx_);
      // Never more than the piece holds, whatever the client reports.
      bytesRead = std::min<int64_t>(bytesRead, piece->Size);
    } catch (...) {
      if (!useBuffer) TBlob::FreePiece(piece);
      throw;
    }
    if (bytesRead == 0) {
      if (!useBuffer) TBlob::FreePiece(piece);
      LoadPending = false;
      // An empty LOB is not a null one: with no piece to show it, the flag must say so.
      if (FirstPiece() == nullptr) GetData()->SetIsNull(false);
      return;
    }
    piece->Used = static_cast<int32_t>(bytesRead);
    if (useBuffer) {
      // Less than half full, the bytes move to a piece of their exact size and the caller keeps
      // the buffer, which can serve the next pass; otherwise the buffer itself joins the list and
      // the caller's variable is cleared. With a Size of 1000, 400 bytes are copied and 500 are
      // not.
      if (piece->Used < piece->Size / 2) {
        PPieceHeader copy = TBlob::AllocPiece(piece->Used);
        std::memcpy(TKwBlobData::GetPieceData(copy), data, static_cast<size_t>(piece->Used));
        copy->Used = piece->Used;
        piece->Used = 0;
        piece = copy;
      } else {
        buffer = nullptr;
      }
    } else if (piece->Used < piece->Size / 2) {
      CompressPiece(piece);
    }
    AppendPiece(piece);
  } while (status == OCI_NEED_DATA);
  LoadPending = false;
  cacheContents_ = true;
}

void TOraLob::ReadLob() {
  PPieceHeader buffer = nullptr;
  ReadLobData(buffer, -1);
}

void TOraLob::WriteLob() {
  CheckLocator();
  CheckSvcCtx();
  if (!IsInit()) throw Exception(kNotInited);
  ReadCharsetForm();
  // Refused before the server value is touched.
  if (!IsUnicode() && LobType != ltBlob && svcCtx_->UnicodeEnv() && FirstPiece() != nullptr)
    throw Exception(kUnicodeRequired);
  // Without the trim, the end of a longer old value would remain behind a shorter new one.
  if (!IsTemporary())
    CheckStatus(
        API().Call<oci8::OCILobTrim>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), locator_, ub4{0}));
  Defragment(kLobWritePieceSize);
  const ub2 charsetId = IsUnicode() ? kUtf16CharsetId : CharsetId;
  // Chunks end on whole UTF-8 characters. Charset 0 is the environment's,
  // which holds the module's 8-bit text (UTF-8); in a single-byte set the
  // held-back bytes only move to the next chunk.
  const bool splitUtf8 = !IsUnicode() && LobType != ltBlob && (CharsetId == 0 || IsUtf8Charset(CharsetId));
  std::vector<uint8_t> carry;
  // LOB offsets start at 1. The offset moves on by the amount the call reports back, because for
  // text it counts characters: 61440 bytes of UTF-16 are 30720 of them.
  ub4 offset = 1;
  auto writeBytes = [&](uint8_t* data, int64_t len) {
    ub4 amount = IsUnicode() && LobType != ltBlob ? static_cast<ub4>(len / 2) : static_cast<ub4>(len);
    CheckStatus(API().Call<oci8::OCILobWrite>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                              locator_, &amount, offset, data, static_cast<ub4>(len), kOnePiece,
                                              static_cast<void*>(nullptr), static_cast<ocilob::ReadCallback>(nullptr),
                                              charsetId, CharsetForm));
    offset += amount;
  };
  // Small pieces are packed together; larger ones go in chunks of the same
  // size.
  for (PPieceHeader piece = FirstPiece(); piece != nullptr; piece = piece->Next) {
    for (int64_t done = 0; done < piece->Used; done += kLobWritePieceSize) {
      uint8_t* data = TKwBlobData::GetPieceData(piece) + done;
      int64_t len = std::min<int64_t>(kLobWritePieceSize, piece->Used - done);
      if (!carry.empty()) {
        carry.insert(carry.end(), data, data + len);
        data = carry.data();
        len = static_cast<int64_t>(carry.size());
      }
      // If the first byte of a two-byte character ends a chunk of 61440, 61439 bytes are written
      // and one waits in carry to lead the next chunk.
      int64_t tail = 0;
      if (splitUtf8) tail = Utf8IncompleteTailLength(data, static_cast<int32_t>(len));
      if (len - tail > 0) writeBytes(data, len - tail);
      // An incomplete character at the end goes with the next chunk.
      std::vector<uint8_t> rest(data + (len - tail), data + len);
      // The rest had to be a copy, as data may point into carry, which is replaced here.
      carry.swap(rest);
    }
  }
  // The value ends inside a character: its bytes are written all the same
  // (the server decides what invalid text becomes), never dropped.
  if (!carry.empty()) writeBytes(carry.data(), static_cast<int64_t>(carry.size()));
}

void TOraLob::SetCacheContents(bool value) {
  if (value == cacheContents_) return;
  // Dropping the pieces loses changes that WriteLob has not sent, so those must be written first.
  // Turning the cache on reads nothing by itself.
  if (!value && !IsNull()) {
    DropPieces();
    LoadPending = true;
  }
  cacheContents_ = value;
}

void TOraLob::LoadIfNeeded() {
  if (LoadPending) ReadLob();
}

int64_t TOraLob::GetSize() {
  // With 8-bit text of several bytes per character, a character count does not give the byte size,
  // so the value is read. Otherwise the size is worked out unread: 100 Unicode characters make 200
  // bytes. A size of 0 settles the load, as there is nothing to fetch.
  if (LoadPending && CharLength > 1 && !IsUnicode()) ReadLob();
  if (LoadPending) {
    const int64_t size = static_cast<int64_t>(GetLength()) * CharSize();
    if (size == 0) LoadPending = false;
    return size;
  }
  return TCompressedBlob::GetSize();
}

int64_t TOraLob::GetSizeAsAnsi() {
  KW_ASSERT(IsUnicode(), "OraValueLob");
  if (LoadPending) {
    const int64_t size = GetLength();
    if (size == 0) LoadPending = false;
    return size;
  }
  return TCompressedBlob::GetSizeAsAnsi();
}

int64_t TOraLob::GetSizeAsUnicode() {
  KW_ASSERT(!IsUnicode(), "OraValueLob");
  if (LoadPending) {
    const int64_t size = GetLength();
    if (size == 0) LoadPending = false;
    return size;
  }
  return TCompressedBlob::GetSizeAsUnicode();
}

int64_t TOraLob::Read(int64_t position, int64_t count, void* dest) {
  if (cacheContents_) return TCompressedBlob::Read(position, count, dest);
  CheckLocator();
  CheckSvcCtx();
  if (!IsInit()) return 0;
  ReadCharsetForm();
  // A count of 0 asks for the whole value. The amount is then in characters for text, while size
  // is the room in bytes that dest must have: 100 Unicode characters need 200.
  const int64_t amount = count != 0 ? count : GetLength();
  const int64_t size = count != 0 ? count : GetSize();
  const ub2 charsetId = IsUnicode() ? kUtf16CharsetId : 0;
  sword status;
  if (ClientVersion() >= 10000) {
    ocilob::oraub8 byteAmount = static_cast<ocilob::oraub8>(amount);
    ocilob::oraub8 charAmount = static_cast<ocilob::oraub8>(amount);
    status = API().Call<oci8::OCILobRead2>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), locator_,
                                           &byteAmount, &charAmount, static_cast<ocilob::oraub8>(position + 1), dest,
                                           static_cast<ocilob::oraub8>(size), kFirstPiece, static_cast<void*>(nullptr),
                                           static_cast<ocilob::ReadCallback>(nullptr), charsetId, CharsetForm);
    if (status != OCI_SUCCESS && status != OCI_NEED_DATA) API().RaiseSvcCtxError(status, svcCtx_);
    return std::min<int64_t>(static_cast<int64_t>(byteAmount), size);
  }
  ub4 read = static_cast<ub4>(amount);
  status = API().Call<oci8::OCILobRead>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), locator_,
                                        &read, static_cast<ub4>(position + 1), dest, static_cast<ub4>(size),
                                        static_cast<void*>(nullptr), static_cast<ocilob::ReadCallback>(nullptr), charsetId,
                                        CharsetForm);
  if (status != OCI_SUCCESS && status != OCI_NEED_DATA) API().RaiseSvcCtxError(status, svcCtx_);
  return std::min<int64_t>(static_cast<int64_t>(read) * CharSize(), size);
}

void TOraLob::Write(int64_t position, int64_t count, const void* source) {
  // With the cache off, Read would go to the server and miss the bytes written to the pieces.
  SetCacheContents(true);
  TCompressedBlob::Write(position, count, source);
}

void TOraLob::Clear() {
  // A load still pending would bring the old server value back into the cleared blob.
  LoadPending = false;
  TCompressedBlob::Clear();
}

void TOraLob::Truncate(int64_t newSize) {
  // Cutting to a size above 0 needs the contents in place; cutting to 0 makes the load needless.
  if (newSize != 0)
    LoadIfNeeded();
  else
    LoadPending = false;
  TCompressedBlob::Truncate(newSize);
}

TBlob* TOraLob::CreateClone() const {
  // The new object shares the context and the text settings but gets neither locator nor contents;
  // the caller owns it.
  auto* clone = new TOraLob(svcCtx_);
  clone->LobType = LobType;
  clone->CharLength = CharLength;
  clone->CharsetId = CharsetId;
  clone->CharsetForm = CharsetForm;
  clone->SetIsUnicode(IsUnicode());
  return clone;
}

}  // namespace kw
