// XML streams (descriptor 74): an XMLTYPE's text read piecewise from a CLOB
// the server made of it, with a read position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oracle/direct/OraNetHandles.h"

namespace kw {

class TNetLobLocator;
class TNetServiceContext;
class TNetXMLTypeInstance;

class TNetXMLStream : public TNetDescriptor {
 public:
  explicit TNetXMLStream(TNetHandle* owner);
  ~TNetXMLStream() override;

  // Forgets the service context and frees the CLOB.
  void Clear();
  bool Empty() const { return locator_ == nullptr; }
  // Reads through the context from the start of the CLOB, whose length is
  // given in characters.
  void Take(TNetServiceContext& context, std::unique_ptr<TNetLobLocator> locator, uint32_t characters);

  // Up to size bytes into the buffer; size becomes the bytes delivered, 0
  // when the stream is empty or read to its end. The position moves by the
  // characters the server delivered, so multi-byte text loses none.
  int32_t Read(TNetErrorHandle* error, void* buffer, uint64_t& size);

  // The conversions, each a PL/SQL block on the context; server errors come
  // back as the status with the error in the error handle.
  // Text (empty: NULL) into the instance.
  static int32_t FromString(TNetServiceContext& context, TNetErrorHandle* error, const std::string& text,
                            TNetXMLTypeInstance& instance);
  static int32_t FromClob(TNetServiceContext& context, TNetErrorHandle* error, TNetLobLocator& clob,
                          TNetXMLTypeInstance& instance);
  // The instance's text as a new CLOB; 100 (and no CLOB) for NULL text.
  static int32_t ToClob(TNetServiceContext& context, TNetErrorHandle* error, TNetXMLTypeInstance& instance,
                        std::unique_ptr<TNetLobLocator>& clob);

  // In bytes in UTF-16 mode (characters times 2), else in characters.
  uint32_t Length() const { return length_; }
  uint32_t Position() const { return position_; }

 private:
  bool Utf16() const;

  TNetServiceContext* context_ = nullptr;
  std::unique_ptr<TNetLobLocator> locator_;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
};

}  // namespace kw
