// XMLTYPE values: the document kept as UTF-8 text on the client, moved to
// and from the server's XMLTYPE instance (string or temporary-CLOB
// constructors, an XML stream, or PL/SQL blocks), and the server-side XML
// operations of the client interface.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBytes.h"
#include "oracle/objects/OraObject.h"

namespace kw {

class TStream;
class TOraLob;

class TOraXML : public TOraObject {
 public:
  // type: nil, or a type whose data type is XML.
  TOraXML(TOCISvcCtx* svcCtx, TOraType* type = nullptr);
  const char* ClassName() const override { return "TOraXML"; }

  // Null exactly when the text is empty.
  bool GetIsNull() const override;
  void CheckType() override;
  // Empties the value whatever the argument.
  void SetIsNull(bool value) override;
  void** GetIndicatorPtr() override;
  void InternalSetInstance(void* instance) override;
  // Makes the server instance from the text (an empty document when null).
  void AllocObject() override;
  void AllocObjectOfType(const std::string& typeName) override;
  void AllocObjectWithSvcCtx(TOCISvcCtx* svcCtx, const std::string& typeName) override;
  void FreeObject(bool freeChildren) override;
  // Copies the source's text; the instance is made anew when needed.
  void Assign(TOraObject* source) override;

  std::string GetAsString() const;
  void SetAsString(const std::string& value);
  std::u16string GetAsWideString() const;
  void SetAsWideString(const std::u16string& value);
  // The whole stream from position 0, as UTF-8 text.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  const TBytes& Text() const { return text_; }

  // The instance made by the server of a CLOB, then its text.
  void CreateFromLob(TOCISvcCtx* svcCtx, TOraLob* lob);
  // Replaces the text with that of the current instance.
  void ReadXML();
  bool InstanceIsNull() const;
  // Up to count bytes of the instance's text into buffer (the environment's
  // text form); 0 at the end.
  uint64_t ReadStreamChunk(uint64_t count, void* buffer);

  // Server-side operations; each works on an instance made from the text
  // when there is none. A target receives the result document.
  void Extract(TOraXML* target, const std::string& xpath, const std::string& namespaceMap);
  void Transform(TOraXML* stylesheet, TOraXML* target);
  bool ExistsNode(const std::string& xpath, const std::string& namespaceMap);
  bool Validate(const std::string& schemaUrl);
  bool IsSchemaBased();
  void GetSchema(TOraXML* target, std::string& schemaUrl, std::string& rootElement);

  // A new instance of the server made from the text (nil for empty
  // text), owned by the caller; used to write this value into the slot of
  // an owning object.
  void* NewInstanceFromText();
  // Frees an instance made by NewInstanceFromText.
  void FreeInstance(void* instance);

 protected:
  ~TOraXML() override;

 private:
  bool UsePLSQL() const;
  bool UnicodeText() const;
  void FetchIndicator();
  void TakeResult(void* document);
  void OpenStream();
  void CloseStream();
  void ReopenStream();
  // The text in the client's form (UTF-16 or the default encoding).
  TBytes ClientText() const;
  void SetClientText(const TBytes& bytes);
  void* MakeInstance(const TBytes& clientText);
  void ReadThroughPLSQL();
  void ReadThroughStream();

  void* stream_ = nullptr;
  TBytes text_;
  int16_t ownIndicator_ = -1;
  void* ownIndicatorCell_ = &ownIndicator_;
};

// The XML maker of the object model.
TOraObject* NewOraXML(TOCISvcCtx* svcCtx, TOraType* type);

}  // namespace kw
