// Object values of freed rows kept for the rows of the next fetch: a
// query run again takes them instead of making a value object per row.
// What is kept is at most the objects of the last result freed (its rows,
// and the items past the rows of its blocks, freed while it was read):
// each result's objects replace what the one before left, and all go at
// unprepare.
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
  // rows since did not take is let go; what was parked since stays.
  void StartRelease();
  // After a result's rows were freed: what is kept now is that result's.
  void EndRelease() { older_ = spares_.size(); }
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
  // spares_[0, older_) came before the result being read.
  size_t older_ = 0;
};

}  // namespace kw
