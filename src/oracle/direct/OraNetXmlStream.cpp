#include "oracle/direct/OraNetXmlStream.h"

#include <algorithm>
#include <limits>

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"

namespace kw {

namespace {
constexpr uint32_t kUtf16Bytes = 2;  // bytes of a character in UTF-16 mode
}  // namespace

TNetXMLStream::TNetXMLStream(TNetHandle* owner) : TNetDescriptor(owner) {}

TNetXMLStream::~TNetXMLStream() { Clear(); }

bool TNetXMLStream::Utf16() const { return Utf16Of(const_cast<TNetXMLStream*>(this)); }

void TNetXMLStream::Clear() {
  context_ = nullptr;
  locator_.reset();
  length_ = 0;
  position_ = 0;
}

void TNetXMLStream::Take(TNetServiceContext& context, std::unique_ptr<TNetLobLocator> locator, uint32_t characters) {
  Clear();
  context_ = &context;
  locator_ = std::move(locator);
  const uint64_t length = Utf16() ? uint64_t(characters) * kUtf16Bytes : characters;
  length_ = uint32_t(std::min<uint64_t>(length, std::numeric_limits<uint32_t>::max()));
}

int32_t TNetXMLStream::Read(TNetErrorHandle* error, void* buffer, uint64_t& size) {
  if (locator_ == nullptr || context_ == nullptr || position_ >= length_) {
    size = 0;
    return OCI_SUCCESS;
  }
  const bool utf16 = Utf16();
  const uint32_t bufferSize = uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
  // UTF-16 mode counts in bytes, the LOB in characters
  uint32_t amount = utf16 ? bufferSize / kUtf16Bytes : bufferSize;
  uint32_t offset = (utf16 ? position_ / kUtf16Bytes : position_) + 1;
  if (amount == 0) {
    size = 0;
    return OCI_SUCCESS;
  }
  const uint32_t from = offset;
  const int32_t status =
      locator_->ReadAt(*context_, error, amount, offset, buffer, bufferSize, utf16 ? OCI_UTF16ID : 0);
  if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
    size = 0;
    return status;
  }
  if (offset <= from || amount == 0) {
    // nothing delivered before the end: the stream ends here, not loops
    position_ = length_;
    size = 0;
    return OCI_SUCCESS;
  }
  const uint32_t characters = offset - 1;
  position_ = utf16 ? std::min<uint64_t>(uint64_t(characters) * kUtf16Bytes, length_) : std::min(characters, length_);
  size = utf16 ? uint64_t(amount) * kUtf16Bytes : amount;
  return status;
}

}  // namespace kw
