// XMLTYPE values and the server: instances made of the text, the text read
// back through an XML stream or a PL/SQL block, and the XML operations.
#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/OraValueLob.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

constexpr const char* kNotSupported = "Function not supported";
constexpr const char* kReadBlock = "DECLARE XML SYS.XMLTYPE := :1; BEGIN :2 := XML.GetClobVal; END;";
constexpr const char* kFromTextBlock =
    "DECLARE VAL VARCHAR2(4000) := :1; BEGIN :2 := XMLTYPE(TO_CLOB(VAL)); END;";
constexpr const char* kFromClobBlock = "DECLARE VAL CLOB := :1; BEGIN :2 := XMLTYPE(VAL); END;";
// Text up to this many bytes (client form) takes the string constructor.
constexpr size_t kMaxStringSource = 4000;
// Bytes asked for per stream read: the default blob piece size.
constexpr uint64_t kStreamChunk = 65502;
constexpr uint16_t kVersionOwnIndicator = 10102;
constexpr uint16_t kVersionNoExists = 9201;

uint16_t ClientVersion(TOCISvcCtx* svcCtx) {
  return svcCtx != nullptr && svcCtx->Home() != nullptr ? svcCtx->Home()->OCIVersion : 0;
}

// One PL/SQL block on a statement handle of its own, freed on every path.
class TXmlBlock {
 public:
  TXmlBlock(TOCISvcCtx* svcCtx, const char* sql) : svcCtx_(svcCtx), oci_(*svcCtx->OCI8()) {
    Check(oci_.Call<oci8::OCIHandleAlloc>(static_cast<const void*>(svcCtx_->EnvHandle()), &stmt_,
                                          ub4(OCI_HTYPE_STMT), size_t(0), static_cast<void**>(nullptr)));
    TOCITextBuffer text(sql, svcCtx_->UnicodeEnv());
    Check(oci_.Call<oci8::OCIStmtPrepare>(stmt_, svcCtx_->ErrorHandle(), text.Data(), text.Size(),
                                          ub4(OCI_NTV_SYNTAX), ub4(OCI_DEFAULT)));
  }
  ~TXmlBlock() {
    if (stmt_ != nullptr) oci_.Call<oci8::OCIHandleFree>(stmt_, ub4(OCI_HTYPE_STMT));
  }
  TXmlBlock(const TXmlBlock&) = delete;
  TXmlBlock& operator=(const TXmlBlock&) = delete;

  // A text (1) or CLOB (112) placeholder; UTF-16 in a Unicode environment.
  void BindScalar(const char* name, void* value, sb4 size, ub2 type) {
    void* bind = BindByName(name, value, size, type, &notNull_);
    if (svcCtx_->UnicodeEnv()) {
      ub2 charset = OCI_UTF16ID;
      Check(oci_.Call<oci8::OCIAttrSet>(bind, ub4(OCI_HTYPE_BIND), static_cast<void*>(&charset), ub4(0),
                                        ub4(OCI_ATTR_CHARSET_ID), svcCtx_->ErrorHandle()));
    }
  }
  void BindObject(const char* name, const void* tdo, void** instance, void** indicator) {
    void* bind = BindByName(name, nullptr, 0, SQLT_NTY, nullptr);
    Check(oci_.Call<oci8::OCIBindObject>(bind, svcCtx_->ErrorHandle(), tdo, instance, static_cast<ub4*>(nullptr),
                                         indicator, static_cast<ub4*>(nullptr)));
  }
  void Execute() {
    Check(oci_.Call<oci8::OCIStmtExecute>(svcCtx_->SvcCtxHandle(), stmt_, svcCtx_->ErrorHandle(), ub4(1), ub4(0),
                                          static_cast<const void*>(nullptr), static_cast<void*>(nullptr),
                                          ub4(OCI_DEFAULT)));
  }

 private:
  void Check(sword status) const {
    if (status != OCI_SUCCESS) oci_.RaiseSvcCtxError(status, svcCtx_);
  }
  void* BindByName(const char* name, void* value, sb4 size, ub2 type, int16_t* indicator) {
    TOCITextBuffer text(name, svcCtx_->UnicodeEnv());
    void* bind = nullptr;
    Check(oci_.Call<oci8::OCIBindByName>(stmt_, &bind, svcCtx_->ErrorHandle(), text.Data(), sb4(text.Size()),
                                         value, size, type, static_cast<void*>(indicator),
                                         static_cast<ub2*>(nullptr), static_cast<ub2*>(nullptr), ub4(0),
                                         static_cast<ub4*>(nullptr), ub4(OCI_DEFAULT)));
    return bind;
  }

  TOCISvcCtx* svcCtx_;
  TOCI8API& oci_;
  void* stmt_ = nullptr;
  int16_t notNull_ = kIndNotNull;
};

// A temporary value object released at the end of the scope.
template <class T>
struct TReleased {
  T* p;
  ~TReleased() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Instances

void* TOraXML::MakeInstance(const TBytes& clientText) {
  void* env = svcCtx_->EnvHandle();
  void* err = svcCtx_->ErrorHandle();
  void* instance = nullptr;
  if (clientText.size() <= kMaxStringSource) {
    if (UsePLSQL()) {
      TBytes text = clientText;
      TXmlBlock block(svcCtx_, kFromTextBlock);
      block.BindScalar("1", text.data(), sb4(text.size()), SQLT_CHR);
      void* indicator = nullptr;
      block.BindObject("2", oraType_->TDO, &instance, &indicator);
      block.Execute();
      return instance;
    }
    void* text = nullptr;
    Check(oci_->Call<oci8::OCIObjectNew>(env, err, svcCtx_->SvcCtxHandle(), OCI_TYPECODE_VARCHAR,
                                         static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                                         OCI_DURATION_SESSION, 1, &text));
    sword status = oci_->Call<oci8::OCIStringAssignText>(env, err, clientText.data(), ub4(clientText.size()), &text);
    if (status == OCI_SUCCESS)
      status = oci_->Call<oci8::OCIXMLTypeCreateFromSrc>(svcCtx_->SvcCtxHandle(), err, OCI_DURATION_SESSION,
                                                         OCI_XMLTYPE_CREATE_OCISTRING, text, sb4(0), &instance);
    oci_->Call<oci8::OCIObjectFree>(env, err, text, OCI_OBJECTFREE_FORCE);
    Check(status);
    return instance;
  }
  TReleased<TOraLob> lob{new TOraLob(svcCtx_)};
  lob.p->LobType = ltClob;
  lob.p->SetIsUnicode(UnicodeText());
  lob.p->CreateTemporary(ltClob);
  lob.p->Write(0, int64_t(clientText.size()), clientText.data());
  lob.p->WriteLob();
  if (UsePLSQL()) {
    void* locator = lob.p->GetOCILobLocator();
    TXmlBlock block(svcCtx_, kFromClobBlock);
    block.BindScalar("1", &locator, sb4(sizeof locator), SQLT_CLOB);
    void* indicator = nullptr;
    block.BindObject("2", oraType_->TDO, &instance, &indicator);
    block.Execute();
    return instance;
  }
  Check(oci_->Call<oci8::OCIXMLTypeCreateFromSrc>(svcCtx_->SvcCtxHandle(), err, OCI_DURATION_SESSION,
                                                  OCI_XMLTYPE_CREATE_CLOB, lob.p->GetOCILobLocator(), sb4(0),
                                                  &instance));
  return instance;
}

void* TOraXML::NewInstanceFromText() {
  CheckType();
  CheckSvcCtx();
  if (GetIsNull()) return nullptr;
  return MakeInstance(ClientText());
}

void TOraXML::FreeInstance(void* instance) {
  if (instance != nullptr && oci_ != nullptr)
    oci_->Call<oci8::OCIObjectFree>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instance, OCI_OBJECTFREE_FORCE);
}

void TOraXML::AllocObject() {
  CheckType();
  CheckSvcCtx();
  if (owner_ != nullptr) {
    owner_->AllocChildObject(this);
    return;
  }
  if (instanceCell_ != nullptr) return;
  if (!GetIsNull()) {
    instanceCell_ = MakeInstance(ClientText());
    FetchIndicator();
  } else {
    Check(oci_->Call<oci8::OCIXMLTypeNew>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(), OCI_DURATION_SESSION,
                                          static_cast<const OraText*>(nullptr), ub4(0),
                                          static_cast<const OraText*>(nullptr), ub4(0), &instanceCell_));
    if (indicatorCell_ == nullptr)
      Check(oci_->Call<oci8::OCIObjectGetInd>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), instanceCell_,
                                              &indicatorCell_));
  }
  instanceOwned_ = true;
}

void TOraXML::CreateFromLob(TOCISvcCtx* svcCtx, TOraLob* lob) {
  FreeObject(true);
  SetSvcCtx(svcCtx);
  CheckType();
  CheckSvcCtx();
  if (owner_ != nullptr) {
    owner_->AllocChildObject(this);
    return;
  }
  void* instance = nullptr;
  if (UsePLSQL()) {
    void* locator = lob->GetOCILobLocator();
    TXmlBlock block(svcCtx_, kFromClobBlock);
    block.BindScalar("1", &locator, sb4(sizeof locator), SQLT_CLOB);
    void* indicator = nullptr;
    block.BindObject("2", oraType_->TDO, &instance, &indicator);
    block.Execute();
  } else {
    Check(oci_->Call<oci8::OCIXMLTypeCreateFromSrc>(svcCtx_->SvcCtxHandle(), svcCtx_->ErrorHandle(),
                                                    OCI_DURATION_SESSION, OCI_XMLTYPE_CREATE_CLOB,
                                                    lob->GetOCILobLocator(), sb4(0), &instance));
  }
  instanceCell_ = instance;
  instanceOwned_ = true;
  FetchIndicator();
  ReadXML();
}

// ---------------------------------------------------------------------------
// Reading the text

void TOraXML::ReadXML() {
  text_.clear();
  if (InstanceIsNull()) return;
  if (UsePLSQL())
    ReadThroughPLSQL();
  else
    ReadThroughStream();
}

void TOraXML::ReadThroughPLSQL() {
  TReleased<TOraLob> lob{new TOraLob(svcCtx_)};
  lob.p->LobType = ltClob;
  lob.p->AllocLob();
  lob.p->SetIsUnicode(UnicodeText());
  void* locator = lob.p->GetOCILobLocator();
  {
    TXmlBlock block(svcCtx_, kReadBlock);
    void* instance = instanceCell_;
    void** indicator = GetIndicatorPtr();
    block.BindObject("1", oraType_->TDO, &instance, indicator);
    block.BindScalar("2", &locator, sb4(sizeof locator), SQLT_CLOB);
    block.Execute();
  }
  lob.p->ReadLob();
  SetClientText(lob.p->GetAsBytes());
}

void TOraXML::ReadThroughStream() {
  ReopenStream();
  TBytes buffer;
  uint64_t offset = 0;
  try {
    for (;;) {
      buffer.resize(size_t(offset + kStreamChunk));
      const uint64_t read = ReadStreamChunk(kStreamChunk, buffer.data() + offset);
      if (read == 0) break;
      // A client library never hands out more than it was asked for.
      offset += std::min(read, kStreamChunk);
    }
  } catch (...) {
    CloseStream();
    throw;
  }
  buffer.resize(size_t(offset));
  SetClientText(buffer);
  CloseStream();
}

uint64_t TOraXML::ReadStreamChunk(uint64_t count, void* buffer) {
  if (InstanceIsNull()) return 0;
  OpenStream();
  uint64_t length = count;
  Check(oci_->Call<oci8::OCIPStreamRead>(svcCtx_->ErrorHandle(), stream_, buffer, &length, ub4(0)));
  return length;
}

void TOraXML::OpenStream() {
  if (stream_ != nullptr) return;
  CheckAlloc(true);
  void* stream = nullptr;
  Check(oci_->Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(svcCtx_->EnvHandle()), &stream,
                                             ub4(OCI_DTYPE_XML_STREAM), size_t(0), static_cast<void**>(nullptr)));
  // A failure, a missing entry included, frees the descriptor.
  try {
    Check(oci_->Call<oci8::OCIPStreamFromXMLType>(svcCtx_->ErrorHandle(), stream, instanceCell_, ub4(0)));
  } catch (...) {
    oci_->Call<oci8::OCIDescriptorFree>(stream, ub4(OCI_DTYPE_XML_STREAM));
    throw;
  }
  stream_ = stream;
}

void TOraXML::CloseStream() {
  if (stream_ == nullptr) return;
  void* stream = stream_;
  stream_ = nullptr;
  if (oci_ == nullptr) return;
  oci_->Call<oci8::OCIPStreamClose>(svcCtx_->ErrorHandle(), stream);
  oci_->Call<oci8::OCIDescriptorFree>(stream, ub4(OCI_DTYPE_XML_STREAM));
}

void TOraXML::ReopenStream() {
  CloseStream();
  OpenStream();
}

// ---------------------------------------------------------------------------
// XML operations

void TOraXML::TakeResult(void* document) {
  if (document == nullptr) return;
  TOraObject::InternalSetInstance(document);
  instanceOwned_ = true;
  if (indicatorCell_ == nullptr) {
    Check(oci_->Call<oci8::OCIObjectGetInd>(svcCtx_->EnvHandle(), svcCtx_->ErrorHandle(), document,
                                            &indicatorCell_));
    if (ClientVersion(svcCtx_) >= kVersionOwnIndicator) ownIndicator_ = kIndNotNull;
  }
}

void TOraXML::Extract(TOraXML* target, const std::string& xpath, const std::string& namespaceMap) {
  AllocObject();
  if (target == nullptr) return;
  target->FreeObject(true);
  target->CheckType();
  if (GetIsNull()) {
    target->SetIsNull(true);
    return;
  }
  const bool unicode = svcCtx_->UnicodeEnv();
  TOCITextBuffer path(xpath, unicode), map(namespaceMap, unicode);
  void* result = nullptr;
  Check(oci_->Call<oci8::OCIXMLTypeExtract>(svcCtx_->ErrorHandle(), instanceCell_, OCI_DURATION_SESSION,
                                            path.Data(), path.Size(), map.Data(), map.Size(), &result));
  target->TakeResult(result);
}

void TOraXML::Transform(TOraXML* stylesheet, TOraXML* target) {
  AllocObject();
  if (target == nullptr) return;
  target->FreeObject(true);
  target->CheckType();
  if (GetIsNull()) {
    target->SetIsNull(true);
    return;
  }
  stylesheet->AllocObject();
  void* result = nullptr;
  Check(oci_->Call<oci8::OCIXMLTypeTransform>(svcCtx_->ErrorHandle(), OCI_DURATION_SESSION, instanceCell_,
                                              stylesheet->instanceCell_, &result));
  target->TakeResult(result);
}

bool TOraXML::ExistsNode(const std::string& xpath, const std::string& namespaceMap) {
  const uint16_t version = ClientVersion(svcCtx_);
  if (version == kVersionNoExists || version >= kVersionOwnIndicator) RaiseError(kNotSupported);
  AllocObject();
  const bool unicode = svcCtx_->UnicodeEnv();
  TOCITextBuffer path(xpath, unicode), map(namespaceMap, unicode);
  ub4 result = 0;
  Check(oci_->Call<oci8::OCIXMLTypeExists>(svcCtx_->ErrorHandle(), instanceCell_, path.Data(), path.Size(),
                                           map.Data(), map.Size(), &result));
  return result != 0;
}

bool TOraXML::Validate(const std::string& schemaUrl) {
  AllocObject();
  TOCITextBuffer url(schemaUrl, svcCtx_->UnicodeEnv());
  ub4 result = 0;
  Check(oci_->Call<oci8::OCIXMLTypeValidate>(svcCtx_->ErrorHandle(), instanceCell_, url.Data(), url.Size(),
                                             &result));
  return result != 0;
}

bool TOraXML::IsSchemaBased() {
  AllocObject();
  ub4 result = 0;
  Check(oci_->Call<oci8::OCIXMLTypeIsSchemaBased>(svcCtx_->ErrorHandle(), instanceCell_, &result));
  return result != 0;
}

void TOraXML::GetSchema(TOraXML* target, std::string& schemaUrl, std::string& rootElement) {
  AllocObject();
  if (target != nullptr) {
    target->FreeObject(true);
    target->CheckType();
  }
  if (GetIsNull()) {
    if (target != nullptr) target->SetIsNull(true);
    return;
  }
  void* schema = nullptr;
  OraText* url = nullptr;
  OraText* root = nullptr;
  ub4 urlLength = 0, rootLength = 0;
  Check(oci_->Call<oci8::OCIXMLTypeGetSchema>(svcCtx_->ErrorHandle(), instanceCell_, &schema, &url, &urlLength,
                                              &root, &rootLength));
  const bool unicode = svcCtx_->UnicodeEnv();
  schemaUrl = urlLength > 0 && url != nullptr ? CountedOCITextToString(url, urlLength, unicode) : std::string();
  rootElement =
      rootLength > 0 && root != nullptr ? CountedOCITextToString(root, rootLength, unicode) : std::string();
  if (target != nullptr)
    target->TakeResult(schema);
  else
    FreeInstance(schema);
}

}  // namespace kw
