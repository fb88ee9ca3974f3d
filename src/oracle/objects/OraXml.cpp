// XMLTYPE values: type, null state, indicators and the client-side text.
#include "oracle/objects/OraXml.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/CLRClasses.Encoding.h"
#include "base/KwErrors.h"
#include "base/KwStream.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw {

namespace {
constexpr const char* kNotXml = "Type of object must be XML";
constexpr const char* kXmlTypeName = "SYS.XMLTYPE";
}  // namespace

TOraObject* NewOraXML(TOCISvcCtx* svcCtx, TOraType* type) { return new TOraXML(svcCtx, type); }

TOraXML::TOraXML(TOCISvcCtx* svcCtx, TOraType* type) : TOraObject(nullptr) {
  if (type != nullptr && type->DataType != dtXML) RaiseError(kNotXml);
  SetOraType(type);
  SetSvcCtx(svcCtx);
}

TOraXML::~TOraXML() {
  // The base destructor no longer reaches this class's override.
  try {
    FreeObject(true);
  } catch (...) {
  }
}

void TOraXML::CheckType() {
  if (oraType_ == nullptr) {
    CheckSvcCtx();
    TOraType* type = ObjectTypes().FindType(svcCtx_, kXmlTypeName);
    if (type != nullptr) {
      SetOraType(type);
    } else {
      type = TOraType::Create(svcCtx_, kXmlTypeName);
      SetOraType(type);
      type->Release();
    }
    return;
  }
  if (oraType_->DataType != dtXML) RaiseError(kNotXml);
  TOraObject::CheckType();
}

bool TOraXML::GetIsNull() const { return text_.empty(); }

void TOraXML::SetIsNull(bool) {
  FreeObject(true);
  ownIndicator_ = kIndNull;
  text_.clear();
}

void** TOraXML::GetIndicatorPtr() {
  return ownIndicator_ == kIndNotNull ? &ownIndicatorCell_ : TOraObject::GetIndicatorPtr();
}

bool TOraXML::InstanceIsNull() const {
  if (ownIndicator_ == kIndNotNull) return false;
  if (instanceCell_ == nullptr) return true;
  // The attribute's or value's own indicator says NULL.
  return indicatorCell_ != nullptr && *static_cast<const int16_t*>(indicatorCell_) == kIndNull;
}

void TOraXML::InternalSetInstance(void* instance) {
  CheckType();
  TOraObject::InternalSetInstance(instance);
  FetchIndicator();
}

void TOraXML::FetchIndicator() {
  if (indicatorCell_ != nullptr || instanceCell_ == nullptr) return;
  Check(oci_->Call<oci8::OCIObjectGetInd>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                          &indicatorCell_));
  if (svcCtx_->Home() != nullptr && svcCtx_->Home()->OCIVersion >= 10102) ownIndicator_ = kIndNotNull;
}

void TOraXML::AllocObjectOfType(const std::string& typeName) {
  if (NormalizeTypeName(typeName) != kXmlTypeName) RaiseError(kNotXml);
  TOraObject::AllocObjectOfType(typeName);
}

void TOraXML::AllocObjectWithSvcCtx(TOCISvcCtx* svcCtx, const std::string& typeName) {
  if (NormalizeTypeName(typeName) != kXmlTypeName) RaiseError(kNotXml);
  TOraObject::AllocObjectWithSvcCtx(svcCtx, typeName);
}

void TOraXML::FreeObject(bool freeChildren) {
  CloseStream();
  text_.clear();
  TOraObject::FreeObject(freeChildren);
}

void TOraXML::Assign(TOraObject* source) {
  auto* s = dynamic_cast<TOraXML*>(source);
  // Copy first: the source may be this value.
  const TBytes text = s != nullptr ? s->text_ : TBytes();
  FreeObject(true);
  CheckType();
  text_ = text;
}

std::string TOraXML::GetAsString() const { return std::string(text_.begin(), text_.end()); }

void TOraXML::SetAsString(const std::string& value) {
  CheckType();
  FreeObject(true);
  text_.assign(value.begin(), value.end());
}

std::u16string TOraXML::GetAsWideString() const { return Encoding::UTF8()->GetWideString(text_); }

void TOraXML::SetAsWideString(const std::u16string& value) {
  CheckType();
  FreeObject(true);
  text_ = Encoding::UTF8()->GetBytes(value);
}

void TOraXML::LoadFromStream(TStream& stream) {
  CheckType();
  FreeObject(true);
  const int64_t size = stream.Size();
  if (size < 1) return;
  TBytes bytes(static_cast<size_t>(size));
  stream.SetPosition(0);
  int64_t done = 0;
  while (done < size) {
    const int32_t piece = int32_t(std::min<int64_t>(size - done, INT32_MAX));
    stream.ReadBuffer(bytes.data() + done, piece);
    done += piece;
  }
  text_ = std::move(bytes);
}

void TOraXML::SaveToStream(TStream& stream) const {
  size_t done = 0;
  while (done < text_.size()) {
    const int32_t piece = int32_t(std::min<size_t>(text_.size() - done, INT32_MAX));
    stream.WriteBuffer(text_.data() + done, piece);
    done += size_t(piece);
  }
}

bool TOraXML::UnicodeText() const { return svcCtx_ != nullptr && svcCtx_->UnicodeEnv(); }

bool TOraXML::UsePLSQL() const { return !IsDirect() && UnicodeText(); }

TBytes TOraXML::ClientText() const {
  if (!UnicodeText()) return text_;
  const std::u16string wide = Encoding::UTF8()->GetWideString(text_);
  const auto* p = reinterpret_cast<const uint8_t*>(wide.data());
  return TBytes(p, p + wide.size() * sizeof(char16_t));
}

void TOraXML::SetClientText(const TBytes& bytes) {
  if (!UnicodeText()) {
    text_ = bytes;
    return;
  }
  std::u16string wide(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(char16_t));
  text_ = Encoding::UTF8()->GetBytes(wide);
}

}  // namespace kw
