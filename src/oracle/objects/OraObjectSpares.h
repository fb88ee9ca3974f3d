// Object values of freed rows kept for the rows of the next fetch: a
// query run again takes them instead of making a value object per row.
#pragma once

#include <cstddef>
#include <vector>

namespace kw {

class TSharedObject;
class TOraObject;
class TOraType;

class TOraObjectSpares {
 public:
  // Spares kept at most (a few MB at most for the record set's life).
  static constexpr size_t kMaxSpares = 16384;

  TOraObjectSpares() = default;
  TOraObjectSpares(const TOraObjectSpares&) = delete;
  TOraObjectSpares& operator=(const TOraObjectSpares&) = delete;
  ~TOraObjectSpares() { Clear(); }

  // Takes the last reference of a freed row's value when it is a plain
  // top-level object held by nobody else: its instance and child values
  // are freed now, the object itself is kept. False: the caller releases
  // it as before.
  bool Park(TSharedObject* value);
  // A kept object of the type, as a new one of that type would be; nullptr
  // when none is kept. Kept objects of another type are let go.
  TOraObject* Take(TOraType* type);
  void Clear();
  size_t Count() const { return spares_.size(); }

 private:
  std::vector<TOraObject*> spares_;  // one reference each
};

}  // namespace kw
