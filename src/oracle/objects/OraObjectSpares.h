// Object values of freed rows kept for the rows of the next fetch: a
// query run again takes them instead of making a value object per row.
// What is kept is at most the rows of the last result freed: each result's
// rows replace what the one before left, and all go at unprepare.
#pragma once

#include <cstddef>
#include <vector>

namespace kw {

class TSharedObject;
class TOraObject;
class TOraType;

class TOraObjectSpares {
 public:
  TOraObjectSpares() = default;
  TOraObjectSpares(const TOraObjectSpares&) = delete;
  TOraObjectSpares& operator=(const TOraObjectSpares&) = delete;
  ~TOraObjectSpares() { Clear(); }

  // Before a result's rows are freed: what an earlier result left and the
  // rows since did not take is let go.
  void StartRelease();
  // Takes the last reference of a freed row's value when it is a plain
  // top-level object held by nobody else: its child values are freed now.
  // Its instance stays for the next fetch to read over when its type has
  // only plain scalar attributes, else it is freed too. False: the caller
  // releases it as before.
  bool Park(TSharedObject* value);
  // A kept object of the type, as a new one of that type would be; nullptr
  // when none is kept. Kept objects of another type are let go.
  TOraObject* Take(TOraType* type);
  void Clear();
  size_t Count() const { return spares_.size(); }

 private:
  struct TSpare {
    TOraObject* Object;  // one reference
    void* TypeHandle;    // the type handle its kept instance is of (none: no instance)
  };
  std::vector<TSpare> spares_;
};

}  // namespace kw
