// The puppet model's JSON reader: parsing (simdjson's DOM, which keeps members
// in file order with duplicates) and the typed accessors every model reader
// uses; the writer every model writer uses comes with it (json_writer.hpp).
// Depends on omath and platform; simdjson stays inside the reader's sources
// (json.cpp, and json_tape.cpp for the long numeric arrays).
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
// Nesting deeper than maxDepth is refused at parse time, so no recursive reader
// can be driven into a stack overflow by a crafted file.
#pragma once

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
#include "ombrel/fmt/json_writer.hpp"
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

class Value;
class Array;
class Object;
class MemberIndex;

namespace detail {
// Where a value lies in its parsed document: the document and the index of
// its slot on the document's tape, as the parser's own element reference
// holds them. Only the reader's sources look behind it (json_tape.hpp).
struct TapeRef {
    const void* document = nullptr;
    std::size_t index = 0;
};
struct Dom;
}  // namespace detail

// A JSON value of a parsed document, or nothing (a member that is not there).
// Cheap to copy; valid while its Document lives.
class Value {
  public:
    Value() = default;

    bool exists() const noexcept { return exists_; }
    // Kind::null for a value that is not there.
    Kind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return exists_ && kind_ == Kind::null; }
    bool isObject() const noexcept { return exists_ && kind_ == Kind::object; }
    bool isArray() const noexcept { return exists_ && kind_ == Kind::array; }
    bool isString() const noexcept { return exists_ && kind_ == Kind::string; }

    // The first member with this key; nothing when absent or not an object.
    Value member(std::string_view key) const noexcept;
    // The elements when this is an array, else none.
    Array elements() const noexcept;
    // The elements of member `key` when it is an array, else none.
    Array elements(std::string_view key) const noexcept;
    // The members in file order when this is an object, else none.
    Object members() const noexcept;

    // The value as the parser holds it, without conversion from another kind;
    // false (and `out` alone) for a value that is not of that kind.
    bool asBool(bool& out) const noexcept;
    bool asString(std::string_view& out) const noexcept;
    // Any number, as a double.
    bool asDouble(double& out) const noexcept;
    // A number that is an integer from INT64_MIN to INT64_MAX.
    bool asInt64(std::int64_t& out) const noexcept;
    // The text of a string; empty for anything else.
    std::string_view text() const noexcept;

  private:
    friend struct detail::Dom;
    friend class MemberIndex;
    Value(detail::TapeRef ref, Kind kind, const MemberIndex* index) noexcept
        : ref_(ref), index_(index), kind_(kind), exists_(true) {}

    detail::TapeRef ref_;
    // Where member() finds this object's members, when an index was made.
    const MemberIndex* index_ = nullptr;
    Kind kind_ = Kind::null;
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

    Value value() const noexcept { return indexed_ ? Value(object_.ref_, object_.kind_, this) : object_; }
    // As Value::member.
    Value find(std::string_view key) const noexcept;

  private:
    // One bit a slot in `used_`.
    static constexpr std::size_t slotCount = 64;
    // Members indexed at the most: the table stays at most half full.
    static constexpr std::size_t memberLimit = slotCount / 2;
    struct Slot {
        std::string_view key;
        detail::TapeRef value;
    };
    // A slot is made only when a member takes it: an index is made for every
    // node read.
    union SlotStorage {
        // User-provided so that not even a value-initialised index zeroes
        // its slots.
        SlotStorage() noexcept {}  // NOLINT(modernize-use-equals-default)
        Slot slot;
    };
    static std::size_t slotOf(std::string_view key) noexcept;

    Value object_;
    bool indexed_ = false;
    std::uint64_t used_ = 0;
    SlotStorage slots_[slotCount];
};

// The elements of an array, or none.
class Array {
  public:
    class Iterator {
      public:
        Value operator*() const noexcept;
        Iterator& operator++() noexcept;
        bool operator!=(const Iterator& other) const noexcept { return at_.index != other.at_.index; }

      private:
        friend class Array;
        explicit Iterator(detail::TapeRef at) noexcept : at_(at) {}
        detail::TapeRef at_;
    };

    Array() = default;
    Iterator begin() const noexcept { return Iterator({document_, first_}); }
    Iterator end() const noexcept { return Iterator({document_, end_}); }
    bool empty() const noexcept { return first_ == end_; }
    // The element count, saturated at 16777215: good for reserving only.
    std::size_t sizeHint() const noexcept;

  private:
    friend struct detail::Dom;
    Array(const void* document, std::size_t first, std::size_t end) noexcept
        : document_(document), first_(first), end_(end) {}

    const void* document_ = nullptr;
    // The tape slots of the first element and of the closing bracket.
    std::size_t first_ = 0;
    std::size_t end_ = 0;
};

struct Member {
    std::string_view key;
    Value value;
};

// The members of an object in file order, or none.
class Object {
  public:
    class Iterator {
      public:
        Member operator*() const noexcept;
        Iterator& operator++() noexcept;
        bool operator!=(const Iterator& other) const noexcept { return at_.index != other.at_.index; }

      private:
        friend class Object;
        explicit Iterator(detail::TapeRef at) noexcept : at_(at) {}
        detail::TapeRef at_;
    };

    Object() = default;
    Iterator begin() const noexcept { return Iterator({document_, first_}); }
    Iterator end() const noexcept { return Iterator({document_, end_}); }

  private:
    friend struct detail::Dom;
    Object(const void* document, std::size_t first, std::size_t end) noexcept
        : document_(document), first_(first), end_(end) {}

    const void* document_ = nullptr;
    // The tape slots of the first key and of the closing brace.
    std::size_t first_ = 0;
    std::size_t end_ = 0;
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

    // The parser and its buffers, kept per thread between documents.
    struct Parser;

  private:
    Document() = default;
    std::unique_ptr<Parser> parser_;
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
// Value::asDouble gives them (json_tape.cpp).
// An array of an even count of numbers, appended as (x, y) pairs.
bool appendNumberPairs(Value array, std::vector<omath::vec2>& out);
// An array of arrays of exactly two numbers, appended as (x, y) pairs.
bool appendPairArrays(Value array, std::vector<omath::vec2>& out);
// An array of numbers, appended as floats.
bool appendNumbers(Value array, std::vector<float>& out);
// An array of true and false, appended.
bool appendBools(Value array, std::vector<bool>& out);
// An array of integers from 0 to 65535 (as Value::asInt64 reads them; a
// number written with a fraction or exponent is no integer), appended.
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
    if (value.asString(text)) {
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
    throw Error(
        platform::format("No member of %s has the value %s", typeName, static_cast<long long>(value)));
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
inline void readRecord(Value object, std::string_view typeName, std::initializer_list<RecordField> fields) {
    readRecord(object, typeName, std::span<const RecordField>(fields.begin(), fields.size()));
}

}  // namespace ombrel::json
