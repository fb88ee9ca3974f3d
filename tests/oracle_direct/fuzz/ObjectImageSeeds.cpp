// Writes the seed corpus of the object-image fuzz target: images the test
// server writes for values of the target's types (its own image writer,
// as its replies carry them), and the client's images of the same values.
// Each seed is checked to read back before it is written.
#include <cstdio>
#include <string>
#include <vector>

#include "ObjectImageTypes.h"
#include "base/KwErrors.h"
#include "protocol/ObjectImage.h"
#include "protocol/Values.h"

using namespace kw;
using namespace kw::fuzz;

namespace {

tsrv::ObjAttr Attr(const char* name, uint8_t type, uint32_t length = 0, const tsrv::ObjType* nested = nullptr,
                   int8_t precision = 0, int8_t scale = 0) {
  tsrv::ObjAttr a;
  a.name = name;
  // A nested type wins over the type argument, so callers that pass one give 0 for the code:
  // Attr("ADDR", 0, 0, &addr) yields kNamedType.
  a.oraType = nested != nullptr ? uint8_t(tsrv::kNamedType) : type;
  a.length = length;
  // The pointer is stored as it is, so the nested ObjType has to outlive the attribute.
  a.type = nested;
  a.precision = precision;
  a.scale = scale;
  return a;
}

tsrv::Bytes Text(const std::string& s) { return tsrv::Bytes(s.begin(), s.end()); }
tsrv::ObjValue Scalar(tsrv::Bytes b) { return tsrv::ObjValue::Scalar(std::move(b)); }
tsrv::ObjValue Number(const char* decimal) { return Scalar(tsrv::EncodeNumber(decimal)); }
tsrv::ObjValue Date(const char* text) {
  tsrv::Bytes b(7);
  // The text comes from literals in this program, so one that does not convert stops the run
  // instead of giving a seed with a wrong date.
  if (!tsrv::DateTextImage(text, b.data())) std::abort();
  return Scalar(b);
}

// The server's shapes of the target's types.
struct ServerTypes {
  // Attributes point at addr and person inside this same object, so a copied or moved ServerTypes
  // would still refer to the members of the first one.
  tsrv::ObjType addr, person, nums, texts, addrs, xml, holder;
  ServerTypes() {
    addr.owner = person.owner = nums.owner = texts.owner = addrs.owner = "SCOTT";
    addr.name = "ADDR";
    addr.oid = test::Oid(9);
    // Attribute order and limits mirror the types in ObjectImageTypes.h. A change on one side has
    // to be made on the other, or the seeds may no longer read back.
    addr.attrs = {Attr("STREET", tsrv::kVarchar, 20), Attr("ZIP", tsrv::kNumber, 0, nullptr, 5)};
    person.name = "PERSON";
    person.oid = test::Oid(kPersonOidSeed);
    person.attrs = {Attr("NAME", tsrv::kVarchar, 4000), Attr("SAL", tsrv::kNumber, 0, nullptr, 9, 2),
                    Attr("BORN", tsrv::kDate), Attr("ADDR", 0, 0, &addr)};
    nums.name = "NUMS";
    nums.code = tsrv::ObjType::Collection;
    nums.varray = true;
    // The bound and the NUMBER(9,2) element match Collection(5, true, Number(9, 2)) on the
    // client's side.
    nums.upperBound = 5;
    nums.elem = Attr("", tsrv::kNumber, 0, nullptr, 9, 2);
    texts.name = "TEXTS";
    texts.code = tsrv::ObjType::Collection;
    texts.elem = Attr("", tsrv::kVarchar, 10);
    addrs.name = "ADDRS";
    addrs.code = tsrv::ObjType::Collection;
    addrs.elem = Attr("", 0, 0, &addr);
    holder.owner = "SCOTT";
    holder.name = "HOLDER";
    holder.oid = test::Oid(6);
    holder.attrs = {Attr("ID", tsrv::kNumber, 0, nullptr, 5), Attr("WHO", tsrv::kRef)};
    // The target type is set after Attr has run: passing &person as its nested argument would
    // replace kRef with kNamedType.
    holder.attrs[1].type = &person;
    xml.owner = "SYS";
    xml.name = "XMLTYPE";
    xml.code = tsrv::ObjType::Opaque;
  }
};

// A REF as the test server makes it: the length of the rest, flags, the
// table's OID and the row's OID.
tsrv::Bytes Ref() {
  // 0x0022 is 34: two flag bytes and two OIDs of 16 bytes. The whole REF is 36 bytes long.
  tsrv::Bytes b = {0x00, 0x22, 0x02, 0x01};
  for (int i = 0; i < 32; ++i) b.push_back(uint8_t(0xA0 + i));
  return b;
}

// A null street becomes a NULL attribute inside an address that is itself present. That differs
// from ObjValue::Null() in place of the address, and the seeds hold both forms.
tsrv::ObjValue Address(const char* street, const char* zip) {
  return tsrv::ObjValue::Of({street != nullptr ? Scalar(Text(street)) : tsrv::ObjValue::Null(), Number(zip)});
}

struct Seed {
  // The name is not owned. It is a literal for server seeds and nullptr for client seeds, which
  // are named when they are written.
  const char* name;
  TImageType type;
  TBytes image;
};

// Unpickles the image into a throwaway instance first, so an image that does not read leaves no
// file behind. Returns false for such an image and when the file cannot be opened.
bool Write(const std::string& dir, TImageTypes& world, const Seed& s, uint8_t selector) {
  TNetTypeDescriptor& type = *world.Types[s.type];
  try {
    std::unique_ptr<TNetObjectInstance> instance = type.CreateInstance(pickle::kDefaultDuration);
    type.Unpickle(s.image, *instance);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed %s does not read: %s\n", s.name, e.what());
    return false;
  }
  const std::string path = dir + "/" + s.name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // The selector takes the first byte of the file and the image starts at offset 1. For a person
  // the selector is 0, the value of itPerson.
  std::fputc(selector, f);
  std::fwrite(s.image.data(), 1, s.image.size(), f);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed dir>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  ServerTypes t;
  TImageTypes world;
  // 300 characters do not fit a length of one byte, yet stay within NAME's limit of 4000.
  const std::string longName(300, 'n');
  // Values stand in attribute order, and the TImageType beside each image must name the client
  // type of the same shape. itScalars has no server image here, so its seed can come only from the
  // all-NULL loop.
  std::vector<Seed> seeds = {
      {"person", itPerson,
       tsrv::PickleImage(t.person, tsrv::ObjValue::Of({Scalar(Text("Ann")), Number("1234.5"),
                                                      Date("2024-03-05 10:20:30"), Address("Main", "12345")}))},
      {"person_prefix", itPerson,
       tsrv::PickleImage(t.person,
                         tsrv::ObjValue::Of({Scalar(Text(longName)), tsrv::ObjValue::Null(),
                                             Date("1999-12-31 23:59:59"), tsrv::ObjValue::Null()}),
                         true)},
      {"person_nulls", itPerson,
       tsrv::PickleImage(t.person, tsrv::ObjValue::Of({tsrv::ObjValue::Null(), tsrv::ObjValue::Null(),
                                                      tsrv::ObjValue::Null(), Address(nullptr, "7")}))},
      {"numbers", itNumbers,
       tsrv::PickleImage(t.nums, tsrv::ObjValue::Of({Number("1"), tsrv::ObjValue::Null(), Number("-2.25")}))},
      {"numbers_empty", itNumbers, tsrv::PickleImage(t.nums, tsrv::ObjValue::Of({}))},
      {"texts", itTexts,
       tsrv::PickleImage(t.texts, tsrv::ObjValue::Of({Scalar(Text("a")), tsrv::ObjValue::Null(),
                                                     Scalar(Text("\xC3\xA4\xE2\x82\xAC"))}))},
      {"addresses", itAddresses,
       tsrv::PickleImage(t.addrs, tsrv::ObjValue::Of({Address("One", "1"), tsrv::ObjValue::Null(),
                                                     Address(nullptr, "3")}))},
      {"holder", itHolder, tsrv::PickleImage(t.holder, tsrv::ObjValue::Of({Number("1"), Scalar(Ref())}))},
      {"holder_null", itHolder,
       tsrv::PickleImage(t.holder, tsrv::ObjValue::Of({Number("2"), tsrv::ObjValue::Null()}))},
      {"xml", itXml, tsrv::PickleImage(t.xml, Scalar(tsrv::XmlRawImage("<a><b>x</b></a>")))},
  };
  // The client's own images of values the server's seeds read into.
  const size_t serverSeeds = seeds.size();
  // The bound is the count taken before the loop, because the body appends to the same vector;
  // testing seeds.size() would feed client images back in.
  for (size_t i = 0; i < serverSeeds; ++i) {
    TNetTypeDescriptor& type = *world.Types[seeds[i].type];
    std::unique_ptr<TNetObjectInstance> instance = type.CreateInstance(pickle::kDefaultDuration);
    // A server image that does not read is just skipped here. Write meets it again below, reports
    // it and makes the exit code 1.
    try {
      type.Unpickle(seeds[i].image, *instance);
      seeds.push_back({nullptr, seeds[i].type, type.Pickle(*instance)});
    } catch (const std::exception&) {
    }
  }
  // An all-NULL value of every type, as the client writes it.
  for (uint8_t n = 0; n < itCount; ++n) {
    TNetTypeDescriptor& type = *world.Types[n];
    std::unique_ptr<TNetObjectInstance> instance = type.CreateInstance(pickle::kDefaultDuration);
    // A type that refuses to pickle an unfilled instance gets no all-NULL seed, and this does not
    // fail the run.
    try {
      seeds.push_back({nullptr, TImageType(n), type.Pickle(*instance)});
    } catch (const std::exception&) {
    }
  }
  bool ok = true;
  for (size_t i = 0; i < seeds.size(); ++i) {
    // Client seeds take their index as name. With ten server seeds the first is client_10.
    const std::string name = seeds[i].name != nullptr ? seeds[i].name : "client_" + std::to_string(i);
    // s.name points into the local string, so s must not be kept past this iteration.
    const Seed s{name.c_str(), seeds[i].type, seeds[i].image};
    // Write stands left of && so that it still runs after an earlier failure; the other way round,
    // the first bad seed would keep the later ones from being written.
    ok = Write(dir, world, s, uint8_t(s.type)) && ok;
  }
  // A type image as the target's type-image mode takes it.
  FILE* f = std::fopen((dir + "/type_image").c_str(), "wb");
  if (f != nullptr) {
    const TBytes image = test::TypeImage(
        test::Cat({test::Varchar(30), test::Number(9, 2), test::Op({pickle::opDate}),
                   test::Embedded({test::Varchar(20), test::Number(5)})}),
        3, false, 0, 1);
    // 0xFF takes the selector's place. The type selectors run from 0 to 6, so the two cannot be
    // confused.
    std::fputc(0xFF, f);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  return ok ? 0 : 1;
}
