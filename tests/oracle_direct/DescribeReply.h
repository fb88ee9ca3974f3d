// Builders of describe replies (TTC function 119) for scripted servers and
// the fuzz target's seeds: elements of each kind at a TTC level of 11 or
// more, in the layout the client reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "StatementPeer.h"

namespace kw::test::describe {

// Writes describe replies field by field into a Msg, so the order of the calls is the order on the
// wire. Raw, Text and Header write the pieces that elements share, ArgumentElement and
// ColumnElement write one list entry, and the builders of whole objects put these together. An
// element starts with a ub4 1, and a list ends with a ub4 0 in that same place, so leaving out
// either one shifts everything behind it.
inline void Raw(Msg& m, size_t count) {
  for (size_t i = 0; i < count; ++i) m.U1(0);
}
// A ub4-counted text.
inline void Text(Msg& m, const std::string& s) {
  m.U(s.size());
  if (!s.empty()) m.Text(s);
}
inline void Header(Msg& m, uint8_t kind, uint8_t levelFlag = 0) { m.U1(0).U1(kind).U(0).U(levelFlag); }

// The defaults make an IN argument of type NUMBER: type 2, size 22, mode 0. Mode 1 is OUT and 2 is
// IN OUT.
struct Argument {
  std::string name;
  uint8_t type = 2;
  uint32_t size = 22;
  uint8_t mode = 0;  // in, out, in/out
  uint8_t hasDefault = 0;
  uint16_t charsetId = 0;
  uint8_t charsetForm = 0;
  std::string typeName;
};

// Kind 0 writes an empty slot: the mark, the header and 24 zero bytes, with nothing taken from a.
inline void ArgumentElement(Msg& m, const Argument& a, uint8_t kind = 10) {
  m.U(1);  // an element follows
  Header(m, kind);
  if (kind == 0) {
    Raw(m, 18 + 6);
    return;
  }
  Raw(m, 13);
  m.U1(0).U(0).U(0).U(a.size).U1(0).U1(a.type);
  Text(m, a.name);
  // The leading 10 is what a client reads back as the argument's precision.
  m.U1(10).U(0).U(0).U1(0).U1(a.mode).U1(0).U1(a.hasDefault).U(a.charsetId).U1(a.charsetForm);
  Text(m, "");
  Text(m, a.typeName);
  Text(m, "");
  m.U1(0).U(0).U(0);
  m.U1(0);  // no sub-arguments
  Raw(m, 3 + 6);
}

inline void List(Msg& m, uint8_t listType, const std::vector<Argument>& args, bool leadingSlot) {
  m.U1(1).U(1);  // list flag, list present
  m.U1(0).U1(11).U(0).U(0);
  Raw(m, 8);
  m.U1(listType).U(0).U1(1);
  if (leadingSlot) ArgumentElement(m, Argument(), 0);
  for (const Argument& a : args) ArgumentElement(m, a);
  m.U(0);  // end of the list
}

// A procedure (kind 3) or function (kind 4); levelFlag marks a package's
// subprogram.
inline void Subprogram(Msg& m, uint8_t kind, const std::string& name, const std::vector<Argument>& args,
                       uint8_t levelFlag = 0, const std::string& owner = "SCOTT") {
  m.U(1);
  Header(m, kind, levelFlag);
  const bool function = kind == 4;
  // A package's subprogram has zero bytes where the owner would be, and it also goes without the
  // block after the name.
  if (levelFlag != 0)
    Raw(m, function ? 12 : 11);
  else
    Text(m, owner);
  Text(m, name);
  m.U(0);
  if (levelFlag == 0) {
    Raw(m, function ? 6 : 5);
    m.U(0).U1(0).U(0).U(0);
  }
  m.U(0);
  // A procedure returns nothing, so its list opens with an empty slot; a function's first argument
  // is its return value.
  List(m, function ? 3 : 2, args, !function);
  Raw(m, (function ? 19 : 20) + 12);
}

struct Column {
  std::string name;
  uint8_t type;
  uint32_t size;
  uint8_t precision = 0;
  uint16_t scale = 0;
};

inline void ColumnElement(Msg& m, const Column& c) {
  m.U(1);
  Header(m, 9);
  Raw(m, 12);
  m.U1(0).U(0).U(c.size).U1(0).U1(c.type);
  Text(m, c.name);
  m.U1(c.precision).U(c.scale).U1(0);
  Text(m, "");
  Text(m, "");
  // Type 1 is VARCHAR2; just this type gets character set 873 and form 1.
  m.U(0).U(c.type == 1 ? 873 : 0).U1(c.type == 1 ? 1 : 0);
  Text(m, "");
  m.U(0).U(0).U(0).U(0);
  Raw(m, 4 + 7);
  m.U1(0);
}

inline void ColumnList(Msg& m, const std::vector<Column>& columns) {
  m.U1(1).U(1);
  m.U1(0).U1(11).U(0).U(0);
  Raw(m, 8);
  m.U1(1).U(0).U1(1);
  for (const Column& c : columns) ColumnElement(m, c);
  m.U(0);
}

inline void Table(Msg& m, const std::string& name, const std::vector<Column>& columns) {
  m.U(1);
  Header(m, 1);
  Text(m, "SCOTT");
  Text(m, name);
  m.U(0);
  Raw(m, 3);
  m.U1(0).U(0).U(0).U(0).U(0);
  ColumnList(m, columns);
  Raw(m, 11 + 6);
  m.U(0).U(0).U(0);
  Raw(m, 4);
  m.U(0);
  Text(m, "SCOTT");
  Text(m, "");
  m.U1(0);
  Text(m, "");
  m.U(0).U(0).U(0).U1(0).U(0);
  Raw(m, 5 + 4 + 9);
  m.U1(0);
}

inline void View(Msg& m, const std::string& name, const std::vector<Column>& columns) {
  m.U(1);
  Header(m, 2);
  Text(m, "SCOTT");
  Text(m, name);
  m.U(0);
  Raw(m, 4);
  m.U1(0).U(0).U(0).U1(0).U(0);
  ColumnList(m, columns);
  Raw(m, 11 + 6);
  m.U(0);
  Raw(m, 13 + 4 + 6);
  m.U1(0);
}

inline void Synonym(Msg& m, const std::string& name, const std::string& schema, const std::string& target) {
  m.U(1);
  Header(m, 7);
  Text(m, "SCOTT");
  Text(m, name);
  m.U(0);
  Raw(m, 8);
  m.U1(0).U(0).U(0);
  Text(m, schema);
  Text(m, target);
  Raw(m, 7 + 6);
}

inline void Package(Msg& m, const std::string& name, const std::vector<std::pair<std::string, std::vector<Argument>>>& subprograms) {
  m.U(1);
  Header(m, 5);
  Text(m, "SCOTT");
  Text(m, name);
  m.U(0);
  Raw(m, 7);
  m.U(0).U1(0);
  // The count also decides whether a list follows: with 0, the list and its 17 trailing bytes are
  // left out.
  m.U(subprograms.size());
  if (!subprograms.empty()) {
    m.U1(1).U(1);
    m.U1(0).U1(11).U(0).U(0);
    Raw(m, 8);
    m.U1(4).U(0).U1(1);
    for (const auto& [sub, args] : subprograms) Subprogram(m, 3, sub, args, 1);
    m.U(0);
    Raw(m, 17);
  }
  m.U(0);  // no second list
  Raw(m, 12);
}

// Message 8 with the described element, then a status message.
inline Msg Reply(const std::function<void(Msg&)>& element) {
  // The element writes its own leading 1. The status message is not added here; callers queue it
  // after this reply.
  Msg m;
  m.U1(8).U(1);
  element(m);
  return m;
}

}  // namespace kw::test::describe
