// The puppet model's JSON layer: parsing (simdjson's DOM, which keeps members
// in file order with duplicates), the typed accessors every model reader uses,
// and the compact streaming writer every model writer uses. Depends on
// simdjson, omath and platform.
//
// Reading, member readers (nodes, transforms, parameters, meshes, ...):
// - `Value::member(key)` finds the first member with that key; a value that is
//   not an object has no members.
// - `readMember` reads a required member: a missing one raises EmptyValueError.
//   `readOptional` leaves the field alone when the member is missing.
// - A value of the wrong JSON kind is never raised by these: it comes back as a
//   Problem (the field is left unchanged), and the model class decides whether
//   to pass it on (the load fails) or drop it (the field keeps its value).
// - Bools read from true/false; unsigned (signed) integers from numbers whose
//   text is an unsigned (signed) 32-bit integer; texts from strings (null reads as empty);
//   floats from numbers, null (NaN) and strings (see readFloat).
// - readVec: the first elements of an array into the components; anything
//   missing or unreadable leaves its component alone.
// - `elements(key)`: the elements of an array member, or none.
// - Enumerations read by exact member name and raise for anything else.
//
// Reading, record readers (metadata, physics, usage rights, keyframes, mask
// bindings): readRecord visits the members in file order against a key table;
// a repeated key or a missing required key raises Error naming both.
//
// Writing: Writer appends compact JSON to a string; each model writer emits its
// members in its own fixed order. Floats are written in their shortest
// round-trip form, non-finite ones as strings ("nan", "-nan", "inf", "-inf",
// or "nan", "+inf", "-inf" for FloatStyle::signedInfinity).
//
// Nesting deeper than maxDepth is refused at parse time, so no recursive reader
// can be driven into a stack overflow by a crafted file.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/error.hpp"
#include "platform/format.hpp"

namespace ombrel::json {

inline constexpr std::size_t maxDepth = 512;

// Every error of the puppet model's reading and writing.
class Error : public ombrel::Error {
public:
    using ombrel::Error::Error;
};

// A required member or value that is not there.
class EmptyValueError : public Error {
public:
    using Error::Error;
};

// A value that a non-raising reader could not take (for example the wrong JSON
// kind). Raise it with raise() where the model fails the load.
struct Problem {
    std::string message;
    std::source_location where;
};
using Status = std::optional<Problem>;

[[noreturn]] void raise(const Problem& problem);
inline void raiseIf(const Status& status) {
    if (status) raise(*status);
}
Problem problem(std::string message, std::source_location where = std::source_location::current());

enum class Kind { null, boolean, number, string, array, object };
// "null", "bool", "number", "string", "array", "object".
std::string_view kindName(Kind kind);

class Array;
class Object;
class MemberIndex;

// A JSON value of a parsed document, or nothing (a member that is not there).
// Cheap to copy; valid while its Document lives.
class Value {
public:
    Value() = default;
    explicit Value(simdjson::dom::element element) : element_(element), exists_(true) {}

    bool exists() const noexcept { return exists_; }
    Kind kind() const noexcept;
    bool isNull() const noexcept { return exists_ && element_.is_null(); }
    bool isObject() const noexcept { return exists_ && element_.is_object(); }
    bool isArray() const noexcept { return exists_ && element_.is_array(); }
    bool isString() const noexcept { return exists_ && element_.is_string(); }

    // The first member with this key; nothing when absent or not an object.
    Value member(std::string_view key) const noexcept;
    // The elements when this is an array, else none.
    Array elements() const noexcept;
    // The elements of member `key` when it is an array, else none.
    Array elements(std::string_view key) const noexcept;
    // The members in file order when this is an object, else none.
    Object members() const noexcept;

    const simdjson::dom::element& raw() const noexcept { return element_; }

private:
    friend class MemberIndex;
    Value(simdjson::dom::element element, const MemberIndex* index) noexcept
        : element_(element), index_(index), exists_(true) {}

    simdjson::dom::element element_;
    // Where member() finds this object's members, when an index was made.
    const MemberIndex* index_ = nullptr;
    bool exists_ = false;
};

// The first member of every key of one object, found in one pass over its
// members: for the readers that look up many keys of one object (a node
// looks up some twenty, most of them in every node object). value() is the
// object with the index attached, valid while the index lives; an object
// of more members than the index holds is looked up member by member.
class MemberIndex {
public:
    explicit MemberIndex(Value object) noexcept;
    MemberIndex(const MemberIndex&) = delete;
    MemberIndex& operator=(const MemberIndex&) = delete;

    Value value() const noexcept { return indexed_ ? Value(object_.raw(), this) : object_; }
    // As Value::member.
    Value find(std::string_view key) const noexcept;

private:
    // One bit a slot in `used_`.
    static constexpr std::size_t slotCount = 64;
    // Members indexed at the most: the table stays at most half full.
    static constexpr std::size_t memberLimit = slotCount / 2;
    struct Slot {
        std::string_view key;
        simdjson::dom::element value;
    };
    // A slot is made only when a member takes it: an index is made for every
    // node read.
    union SlotStorage {
        SlotStorage() noexcept {}
        Slot slot;
    };
    static std::size_t slotOf(std::string_view key) noexcept;

    Value object_;
    bool indexed_ = false;
    std::uint64_t used_ = 0;
    SlotStorage slots_[slotCount];
};

class Array {
public:
    class Iterator {
    public:
        explicit Iterator(simdjson::dom::array::iterator it) : it_(it) {}
        Value operator*() const { return Value(*it_); }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return it_ != other.it_; }

    private:
        simdjson::dom::array::iterator it_;
    };

    Array() = default;
    explicit Array(simdjson::dom::array array) : array_(array), exists_(true) {}
    Iterator begin() const { return exists_ ? Iterator(array_.begin()) : Iterator({}); }
    Iterator end() const { return exists_ ? Iterator(array_.end()) : Iterator({}); }
    bool empty() const { return !exists_ || !(array_.begin() != array_.end()); }
    // The element count, saturated at 16777215: good for reserving only.
    std::size_t sizeHint() const { return exists_ ? array_.size() : 0; }

private:
    simdjson::dom::array array_;
    bool exists_ = false;
};

struct Member {
    std::string_view key;
    Value value;
};

class Object {
public:
    class Iterator {
    public:
        explicit Iterator(simdjson::dom::object::iterator it) : it_(it) {}
        Member operator*() const { return Member{it_.key(), Value(it_.value())}; }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return it_ != other.it_; }

    private:
        simdjson::dom::object::iterator it_;
    };

    Object() = default;
    explicit Object(simdjson::dom::object object) : object_(object), exists_(true) {}
    Iterator begin() const { return exists_ ? Iterator(object_.begin()) : Iterator({}); }
    Iterator end() const { return exists_ ? Iterator(object_.end()) : Iterator({}); }

private:
    simdjson::dom::object object_;
    bool exists_ = false;
};

// A parsed JSON text. Values taken from it are valid while it lives.
class Document {
public:
    // Raises Error with simdjson's reason for malformed text, and for nesting
    // deeper than maxDepth. `readableAfter` counts the bytes of the same buffer
    // that follow the text: with simdjson's padding of them (64) the text is
    // parsed where it lies, else it is first copied into a padded buffer.
    static Document parse(std::string_view text, std::size_t readableAfter = 0);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    Value root() const noexcept { return root_; }

private:
    Document() = default;
    std::unique_ptr<simdjson::dom::parser> parser_;
    Value root_;
};

// Value readers: a missing value raises EmptyValueError naming `what`; a value
// of the wrong kind is returned as a Problem and `out` is left unchanged.
Status readValue(Value value, bool& out, std::string_view what = "value");
Status readValue(Value value, std::uint32_t& out, std::string_view what = "value");
// A number whose text is a signed 32-bit integer.
Status readValue(Value value, std::int32_t& out, std::string_view what = "value");
Status readValue(Value value, float& out, std::string_view what = "value");
Status readValue(Value value, std::string& out, std::string_view what = "value");

// Reads a float from a value that exists, without raising: numbers; null as
// NaN; the strings "inf", "+inf", "-inf", "nan", "+nan", "-nan" in the letter
// cases "INF"/"Inf"/"inf" and "NAN"/"NaN"/"nan"; any other string by the
// number it holds. Returns false (and leaves `out` alone) for anything else.
bool readFloat(Value value, float& out) noexcept;

template <class T>
Status readMember(Value object, std::string_view key, T& out) {
    return readValue(object.member(key), out, key);
}

template <class T>
Status readOptional(Value object, std::string_view key, T& out) {
    const Value value = object.member(key);
    if (!value.exists()) return std::nullopt;
    return readValue(value, out, key);
}

// Fast readers for the long numeric arrays of meshes and deformations: one
// pass over the parsed document's tape, each number straight into `out`, no
// object made per element. Each takes only the plain shape it names; for
// anything else it returns false with `out` as it was, and the caller reads
// that array element by element. Numbers become floats through double, as
// simdjson's get_double gives them.
// An array of an even count of numbers, appended as (x, y) pairs.
bool appendNumberPairs(Value array, std::vector<omath::vec2>& out);
// An array of arrays of exactly two numbers, appended as (x, y) pairs.
bool appendPairArrays(Value array, std::vector<omath::vec2>& out);
// An array of integers from 0 to 65535 (integers as simdjson's tape holds
// them signed), appended.
bool appendIndices(Value array, std::vector<std::uint16_t>& out);

// The first two or three array elements of member `key`, each read as a float
// when it can be; everything else leaves the components alone.
void readVec(Value object, std::string_view key, omath::vec2& out) noexcept;
void readVec(Value object, std::string_view key, omath::vec3& out) noexcept;

// Enumerations by exact member name. Anything else (another text, null, a
// non-string, a missing member) raises "Unable to deserialize string 'TEXT'
// to TYPEAllowed keys:allowedKeys" (a missing member raises EmptyValueError).
template <class E>
struct EnumName {
    std::string_view name;
    E value;
};

[[noreturn]] void raiseEnumError(Value value, std::string_view typeName);
// EmptyValueError for a missing member or value named `what`.
[[noreturn]] void raiseMissing(std::string_view what);

template <class E>
E readEnum(Value value, std::span<const EnumName<E>> names, std::string_view typeName) {
    std::string_view text;
    if (value.isString() && value.raw().get_string().get(text) == simdjson::SUCCESS) {
        for (const EnumName<E>& entry : names) {
            if (entry.name == text) return entry.value;
        }
    }
    raiseEnumError(value, typeName);
}

template <class E>
E readEnumMember(Value object, std::string_view key, std::span<const EnumName<E>> names,
                 std::string_view typeName) {
    const Value value = object.member(key);
    if (!value.exists()) raiseMissing(key);
    return readEnum(value, names, typeName);
}

// The member name of a value; raises for a value that has no name.
template <class E>
std::string_view enumName(E value, std::span<const EnumName<E>> names, std::string_view typeName) {
    for (const EnumName<E>& entry : names) {
        if (entry.value == value) return entry.name;
    }
    throw Error(platform::format("No member of %s has the value %s", typeName,
                                 static_cast<long long>(value)));
}

// Record readers. One field of a record: its key, the member name the
// messages use (usually the key), whether it must occur, and what reads it.
struct RecordField {
    std::string_view key;
    std::string_view name;
    bool required;
    std::function<void(Value)> read;
};

// Checks the record's kind: true for an object, false for null when
// `nullAllowed` (the record becomes a null reference); raises "Cann't
// deserialize TYPE. Unexpected data: KIND" otherwise, KIND being "true_",
// "false_", "number", "string", "array" or "null_".
bool checkRecord(Value value, std::string_view typeName, bool nullAllowed);
// Visits the members of an object in order; raises for a key seen twice and,
// after the last member, for a required key that never occurred.
void readRecord(Value object, std::string_view typeName, std::span<const RecordField> fields);
inline void readRecord(Value object, std::string_view typeName,
                       std::initializer_list<RecordField> fields) {
    readRecord(object, typeName, std::span<const RecordField>(fields.begin(), fields.size()));
}

// How non-finite floats are written.
enum class FloatStyle {
    standard,        // "nan", "-nan", "inf", "-inf"
    signedInfinity,  // "nan", "+inf", "-inf"
};

// Compact JSON written in the order of the calls. Commas are placed by the
// writer; keys are written inside objects only.
class Writer {
public:
    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view key);

    Writer& null();
    Writer& boolean(bool value);
    Writer& uint(std::uint32_t value);
    Writer& integer(std::int64_t value);
    Writer& number(float value, FloatStyle style = FloatStyle::standard);
    Writer& string(std::string_view value);
    // An empty text as null.
    Writer& stringOrNull(std::string_view value);
    Writer& vec(const omath::vec2& value);
    Writer& vec(const omath::vec3& value);

    const std::string& text() const noexcept { return out_; }
    std::string take() noexcept { return std::move(out_); }

private:
    void beforeValue();

    std::string out_;
    // One entry per open object or array: whether it has a value yet.
    std::vector<bool> hasValue_;
    bool afterKey_ = false;
};

// The text of a float as Writer::number writes it, without quotes.
std::string floatText(float value, FloatStyle style = FloatStyle::standard);

}  // namespace ombrel::json
