// The client's object-cache sizes of a connection's environment: the
// largest size and the size the cache shrinks back to.
#pragma once

#include <cstdint>

namespace kw {

class TOCISvcCtx;

uint32_t GetObjectCacheMaxSize(TOCISvcCtx* svcCtx);
void SetObjectCacheMaxSize(TOCISvcCtx* svcCtx, uint32_t value);
uint32_t GetObjectCacheOptSize(TOCISvcCtx* svcCtx);
void SetObjectCacheOptSize(TOCISvcCtx* svcCtx, uint32_t value);

}  // namespace kw
