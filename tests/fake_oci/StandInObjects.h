// Object values of the forwarding stand-in as an installed client library
// hands them out: an instance of an object type is the memory image of its
// attributes in the client library's layout (attributes aligned as the
// client library aligns them, embedded objects in place) with the null
// structure beside it. Inside the stand-in each image stands for a Direct
// instance handle; the image and the instance are kept equal around every
// call that reads or writes either.
#pragma once

#include <cstdint>
#include <mutex>

namespace kw::standin {

// Holds the object lock for a call and keeps images and instances equal:
// what the caller wrote into images goes to the instances before the call,
// what the call changed goes back after it (on whichever side it changed).
class TObjectCallScope {
 public:
  TObjectCallScope();
  ~TObjectCallScope();
  TObjectCallScope(const TObjectCallScope&) = delete;
  TObjectCallScope& operator=(const TObjectCallScope&) = delete;
  // Lets other threads' object calls run meanwhile (a call that waits in
  // the server); the images are synchronised on both sides of the gap.
  void Release();
  void Reacquire();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// The Direct handle an image stands for; anything else comes back as is.
void* ToHandle(const void* p);
// The image of a Direct struct instance (made on first use); any other
// value comes back as is. owned: the caller frees it (OCIObjectFree).
void* ToImage(void* p, bool owned);
// Forgets the image of an instance the caller frees.
void ForgetImage(void* image);
// Forgets the images whose instances are gone (an environment freed with
// the instances it owned).
void ForgetDeadImages();

// A collection element as the client library hands it out: the image of
// an object element, the collection of a collection element, else the
// element's slot.
void* ElementOut(void* collection, void* slot);
// A caller's element value for a collection: the instance behind an image,
// nothing (an element whose value is set later) for an object or
// collection element given as a block of memory.
const void* ElementIn(void* collection, const void* elem);

// Where the caller keeps the instances of an object bind or define; the
// cells are turned into handles before each execute or fetch of the
// statement and back into images after it.
void NoteObjectParam(void* param, void** cells, bool define);
// A statement prepared again, or a bind or define made again, leaves the
// cells noted before: the caller may have freed them.
void ForgetStatementParams(void* statement);
void ForgetObjectParam(void* param);
enum class TParamKinds { Binds, Defines, All };
void CellsToHandles(void* statement, uint32_t rows, TParamKinds kinds = TParamKinds::All);
void CellsToImages(void* statement, uint32_t rows, TParamKinds kinds = TParamKinds::All);

// An attribute's value pointer inside an instance as the address of the
// same attribute in the instance's image (unchanged outside any image).
void* AttributeOut(void* handle, void* valuePtr);

}  // namespace kw::standin
