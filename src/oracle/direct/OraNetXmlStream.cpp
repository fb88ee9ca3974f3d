#include "oracle/direct/OraNetXmlStream.h"

#include <algorithm>
#include <limits>

#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

constexpr uint32_t kUtf16Bytes = 2;  // bytes of a character in UTF-16 mode

constexpr const char* kFromStringBlock = "DECLARE VAL VARCHAR2(4000) := :1; BEGIN :2 := XMLTYPE(VAL); END;";
constexpr const char* kFromClobBlock = "DECLARE VAL CLOB := :1; BEGIN :2 := XMLTYPE(VAL); END;";
constexpr const char* kToClobBlock = "DECLARE XML SYS.XMLTYPE := :1; BEGIN :2 := XML.GetClobVal; END;";

// One conversion block: prepared, bound, run once; the first failing step's
// status is the answer.
class TXmlBlock {
 public:
  TXmlBlock(TNetServiceContext& context, TNetErrorHandle* error, const char* sql)
      : statement_(context.GetEnvHandle()), error_(error != nullptr ? error : &scratch_) {
    statement_.SetServiceContext(&context);
    statement_.SetSql(sql);
    status_ = statement_.Prepare(error_);
  }
  TNetBindParam* Bind(uint32_t position, void* value, int32_t size, uint16_t type, int16_t* indicator) {
    if (status_ != OCI_SUCCESS) return nullptr;
    TNetBindParam* bind = nullptr;
    status_ = statement_.BindByPos(&bind, error_, position, value, size, type, indicator, nullptr, 0, nullptr);
    return bind;
  }
  // The instance, in and out, with its own indicator.
  void BindXml(uint32_t position, TNetXMLTypeInstance& instance) {
    TNetBindParam* bind = Bind(position, nullptr, 0, SQLT_NTY, nullptr);
    if (bind == nullptr) return;
    handles_[position - 1] = instance.GetHandle();
    indicators_[position - 1] = instance.GetNullPointer();
    status_ = statement_.BindObject(bind, error_, const_cast<TNetTypeDescriptor*>(instance.Type()),
                                    &handles_[position - 1], &indicators_[position - 1]);
  }
  int32_t Execute() {
    if (status_ == OCI_SUCCESS) status_ = statement_.Execute(error_, 1, 0, 0);
    return status_;
  }

 private:
  TNetErrorHandle scratch_{nullptr};
  TNetStatement statement_;
  TNetErrorHandle* error_;
  int32_t status_ = OCI_SUCCESS;
  void* handles_[2] = {};
  void* indicators_[2] = {};
};

}  // namespace

int32_t TNetXMLStream::FromString(TNetServiceContext& context, TNetErrorHandle* error, const std::string& text,
                                  TNetXMLTypeInstance& instance) {
  TNetEnvHandle* env = context.GetEnvHandle();
  const bool utf16 = env != nullptr && env->Utf16Mode;
  TBytes bytes = StringToServerBytes(utf16, context.UnicodeCharset(), text);
  int16_t indicator = bytes.empty() ? OCI_IND_NULL : OCI_IND_NOTNULL;
  TXmlBlock block(context, error, kFromStringBlock);
  if (TNetBindParam* value = block.Bind(1, bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), SQLT_CHR,
                                        &indicator);
      value != nullptr && utf16)
    value->CharsetId = uint16_t(GetUTF8CharsetId(context.ServerVersion));
  block.BindXml(2, instance);
  return block.Execute();
}

int32_t TNetXMLStream::FromClob(TNetServiceContext& context, TNetErrorHandle* error, TNetLobLocator& clob,
                                TNetXMLTypeInstance& instance) {
  TNetLobLocator* locator = &clob;
  int16_t indicator = OCI_IND_NOTNULL;
  TXmlBlock block(context, error, kFromClobBlock);
  block.Bind(1, &locator, sizeof locator, SQLT_CLOB, &indicator);
  block.BindXml(2, instance);
  return block.Execute();
}

int32_t TNetXMLStream::ToClob(TNetServiceContext& context, TNetErrorHandle* error, TNetXMLTypeInstance& instance,
                              std::unique_ptr<TNetLobLocator>& clob) {
  clob.reset();
  auto made = std::make_unique<TNetLobLocator>(context.GetEnvHandle(), SQLT_CLOB);
  TNetLobLocator* locator = made.get();
  int16_t indicator = OCI_IND_NULL;
  TXmlBlock block(context, error, kToClobBlock);
  block.BindXml(1, instance);
  block.Bind(2, &locator, sizeof locator, SQLT_CLOB, &indicator);
  const int32_t status = block.Execute();
  if (status != OCI_SUCCESS) return status;
  if (indicator == OCI_IND_NULL) return OCI_NO_DATA;
  clob = std::move(made);
  return OCI_SUCCESS;
}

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
