#include "protocol/ObjectImage.h"

#include <algorithm>

#include "protocol/Values.h"

namespace tsrv {

namespace {

// An image that breaks the format or does not fit its type.
SqlError BadImage() { return OraErr(3106, "fatal two-task communication protocol error"); }

// Images nest one per collection or opaque value inside another; a type
// cannot contain itself, so the depth follows the type, but a bound keeps a
// hostile image from going deep through a deep type.
constexpr int kMaxDepth = 64;

class ImageWriter {
public:
    Bytes b;

    void U8(uint8_t v) { b.push_back(v); }
    void U32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    }
    void Raw(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
    void Length(size_t n) {
        if (n <= kImageMaxShortLength) {
            U8(static_cast<uint8_t>(n));
        } else {
            U8(kImageLongLength);
            U32(static_cast<uint32_t>(n));
        }
    }
    // A long-form length to be set later; its position.
    size_t LongPlaceholder() {
        U8(kImageLongLength);
        size_t at = b.size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    }
};

class ImageReader {
public:
    ImageReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    size_t Left() const { return n_ - pos_; }
    uint8_t U8() {
        if (pos_ >= n_) throw BadImage();
        return p_[pos_++];
    }
    uint8_t Peek() const {
        if (pos_ >= n_) throw BadImage();
        return p_[pos_];
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | U8();
        return v;
    }
    void Skip(size_t n) {
        if (n > Left()) throw BadImage();
        pos_ += n;
    }
    const uint8_t* Take(size_t n) {
        if (n > Left()) throw BadImage();
        const uint8_t* at = p_ + pos_;
        pos_ += n;
        return at;
    }
    // A length; false for the null length.
    bool Length(uint32_t& n) {
        uint8_t b = U8();
        if (b == kImageNull) return false;
        if (b == kImageLongLength) n = U32();
        else if (b <= kImageMaxShortLength) n = b;
        else throw BadImage();
        return true;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

bool IsObject(const ObjAttr& a) { return a.oraType == kNamedType && a.type && a.type->code == ObjType::Object; }
// An object attribute's attributes lie inline in its owner's image (of a
// FINAL or a NOT FINAL type alike, as clients read them); an object element
// of a collection is an image of its own.
bool IsInline(const ObjAttr& a, bool inCollection) { return IsObject(a) && !inCollection; }
bool IsNested(const ObjAttr& a) { return a.oraType == kNamedType && a.type && a.type->code != ObjType::Object; }

void PickleInto(const ObjType& t, const ObjValue& v, bool withPrefix, ImageWriter& w);

// An attribute's or element's value inside an image.
void WriteValue(const ObjAttr& a, const ObjValue& v, bool inCollection, ImageWriter& w) {
    if (v.null) {
        w.U8(IsObject(a) ? kImageAtomicNull : kImageNull);
        return;
    }
    if (IsInline(a, inCollection)) {
        // an object inside an object: its attributes inline
        if (v.items.size() != a.type->attrs.size()) throw BadImage();
        for (size_t i = 0; i < v.items.size(); ++i) WriteValue(a.type->attrs[i], v.items[i], false, w);
        return;
    }
    if (a.oraType == kNamedType) {
        if (!a.type) throw BadImage();
        size_t at = w.LongPlaceholder();
        size_t start = w.b.size();
        PickleInto(*a.type, v, false, w);
        w.Patch(at, static_cast<uint32_t>(w.b.size() - start));
        return;
    }
    if (v.data.empty()) {
        w.U8(kImageNull);  // empty text is NULL
        return;
    }
    w.Length(v.data.size());
    w.Raw(v.data);
}

void PickleInto(const ObjType& t, const ObjValue& v, bool withPrefix, ImageWriter& w) {
    const size_t start = w.b.size();
    if (t.code == ObjType::Opaque) {
        // flag, version, total length (the short form when it fits), raw image
        w.U8(kImageVersion81 | kImageNoPrefix | kImageOpaque);
        w.U8(kImageVersion);
        size_t total = v.data.size() + 3;
        if (total > kImageMaxShortLength) w.Length(v.data.size() + 7);
        else w.Length(total);
        w.Raw(v.data);
        return;
    }
    const bool coll = t.code == ObjType::Collection;
    w.U8(static_cast<uint8_t>(kImageVersion81 | (coll ? kImageCollection : (withPrefix ? 0 : kImageNoPrefix))));
    w.U8(kImageVersion);
    size_t at = w.LongPlaceholder();
    if (coll) {
        w.U8(1);
        w.U8(kImagePrefixCollection);
        w.U8(t.indexed ? kCollectionHasIndexes : 0);  // collection flags
        w.Length(v.items.size());
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (t.indexed) w.U32(static_cast<uint32_t>(i < v.keys.size() ? v.keys[i] : static_cast<int32_t>(i + 1)));
            WriteValue(t.elem, v.items[i], true, w);
        }
    } else {
        if (withPrefix) {
            w.Length(1 + t.oid.size());
            w.U8(kImagePrefixOid);
            w.Raw(t.oid);
        }
        if (v.items.size() != t.attrs.size()) throw BadImage();
        for (size_t i = 0; i < v.items.size(); ++i) WriteValue(t.attrs[i], v.items[i], false, w);
    }
    w.Patch(at, static_cast<uint32_t>(w.b.size() - start));
}

ObjValue ReadImage(const ObjType& t, ImageReader& r, int depth);

ObjValue ReadValue(const ObjAttr& a, bool inCollection, ImageReader& r, int depth) {
    if (IsObject(a)) {
        uint8_t first = r.Peek();
        if (first == kImageAtomicNull || (!IsInline(a, inCollection) && first == kImageNull)) {
            r.U8();
            return ObjValue::Null();
        }
        if (IsInline(a, inCollection)) {
            if (depth >= kMaxDepth) throw BadImage();
            ObjValue v = ObjValue::Of({});
            v.items.reserve(a.type->attrs.size());
            for (const ObjAttr& x : a.type->attrs) v.items.push_back(ReadValue(x, false, r, depth + 1));
            return v;
        }
    } else if (IsNested(a) && r.Peek() == kImageAtomicNull) {
        r.U8();
        return ObjValue::Null();
    }
    uint32_t n = 0;
    if (!r.Length(n)) return ObjValue::Null();
    const uint8_t* p = r.Take(n);
    if (a.oraType == kNamedType) {
        if (!a.type) throw BadImage();
        ImageReader nested(p, n);
        return ReadImage(*a.type, nested, depth + 1);
    }
    if (n == 0) return ObjValue::Null();
    return ObjValue::Scalar(Bytes(p, p + n));
}

ObjValue ReadImage(const ObjType& t, ImageReader& r, int depth) {
    if (depth >= kMaxDepth) throw BadImage();
    const uint8_t flags = r.U8();
    r.U8();  // version
    uint32_t total = 0;
    if (!r.Length(total)) throw BadImage();
    if ((flags & kImageVersion81) == 0 || (flags & kImageDegenerate) != 0) throw BadImage();
    if (t.code == ObjType::Opaque) {
        if ((flags & kImageNoPrefix) == 0) {
            uint32_t prefix = 0;
            if (!r.Length(prefix)) throw BadImage();
            r.Skip(prefix);
        }
        const size_t left = r.Left();
        const uint8_t* p = r.Take(left);
        return ObjValue::Scalar(Bytes(p, p + left));
    }
    if ((flags & kImageNoPrefix) == 0) {
        uint32_t prefix = 0;
        if (!r.Length(prefix)) throw BadImage();
        const uint8_t* p = r.Take(prefix);
        // A value of another type (a subtype's): the catalogue holds every
        // type flattened, so no column or attribute can take it.
        if (t.code == ObjType::Object && prefix >= 1 + t.oid.size() && (p[0] & kImagePrefixKindMask) == kImagePrefixKindOid &&
            !std::equal(t.oid.begin(), t.oid.end(), p + 1))
            throw OraErr(932, "inconsistent datatypes: expected " + t.owner + "." + t.name + " got a value of another type");
    }
    if (t.code == ObjType::Collection) {
        if ((flags & kImageCollection) == 0) throw BadImage();
        r.U8();  // collection flags
        uint32_t count = 0;
        if (!r.Length(count)) throw BadImage();
        // every element takes a byte at least
        if (count > r.Left()) throw BadImage();
        if (t.varray && count > t.upperBound) throw OraErr(22909, "exceeded maximum VARRAY limit");
        ObjValue v = ObjValue::Of({});
        v.items.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (t.indexed) v.keys.push_back(static_cast<int32_t>(r.U32()));
            v.items.push_back(ReadValue(t.elem, true, r, depth));
        }
        return v;
    }
    ObjValue v = ObjValue::Of({});
    v.items.reserve(t.attrs.size());
    for (const ObjAttr& a : t.attrs) v.items.push_back(ReadValue(a, false, r, depth));
    return v;
}

}  // namespace

Bytes PickleImage(const ObjType& t, const ObjValue& v, bool withPrefix) {
    ImageWriter w;
    w.b.reserve(64);
    PickleInto(t, v, withPrefix, w);
    return std::move(w.b);
}

ObjValue UnpickleImage(const ObjType& t, const uint8_t* p, size_t n) {
    ImageReader r(p, n);
    return ReadImage(t, r, 0);
}

Bytes XmlRawImage(const std::string& text) {
    ImageWriter w;
    w.U8(kXmlImageVersion);
    w.U32(kXmlString);
    w.b.insert(w.b.end(), text.begin(), text.end());
    return std::move(w.b);
}

std::string XmlTextOfRaw(const Bytes& raw) {
    ImageReader r(raw.data(), raw.size());
    r.U8();  // version
    uint32_t flags = r.U32();
    if (flags & kXmlSkipNext4) r.Skip(4);
    if ((flags & kXmlString) == 0) throw OraErr(3115, "unsupported network datatype or representation");
    const uint8_t* p = r.Take(r.Left());
    return std::string(reinterpret_cast<const char*>(p), raw.size() - (p - raw.data()));
}

}  // namespace tsrv
