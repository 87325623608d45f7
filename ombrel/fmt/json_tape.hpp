// The JSON reader's view of simdjson's DOM, private to the reader's sources:
// a Value, Array or Object is a reference to a slot of the parsed document's
// tape, as simdjson's own element is (simdjson keeps that reference internal,
// so it is reached through its public type of the same layout); and the fast
// path that reads the long numeric arrays of meshes and deformations straight
// from the tape. Depends on simdjson and the reader (json.hpp).
#pragma once

#include <simdjson.h>

#include <bit>
#include <cstddef>
#include <type_traits>

#include "ombrel/fmt/json.hpp"

namespace ombrel::json::detail {

struct Dom {
    using Element = simdjson::dom::element;
    using Slot = simdjson::internal::tape_ref;
    static_assert(sizeof(Element) == sizeof(Slot));
    static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_copyable_v<Slot>);

    static Slot slot(TapeRef ref) noexcept {
        return Slot(static_cast<const simdjson::dom::document*>(ref.document), ref.index);
    }
    static TapeRef ref(Slot slot) noexcept { return TapeRef{slot.doc, slot.json_index}; }
    static TapeRef ref(const Element& element) noexcept { return ref(std::bit_cast<Slot>(element)); }
    static Element element(TapeRef ref) noexcept { return std::bit_cast<Element>(slot(ref)); }
    static Element element(const Value& value) noexcept { return element(value.ref_); }
    static TapeRef ref(const Value& value) noexcept { return value.ref_; }

    // By the type character of the value's tape slot.
    static Kind kindOf(Slot slot) noexcept {
        using simdjson::internal::tape_type;
        switch (slot.tape_ref_type()) {
            case tape_type::START_ARRAY: return Kind::array;
            case tape_type::START_OBJECT: return Kind::object;
            case tape_type::INT64:
            case tape_type::UINT64:
            case tape_type::DOUBLE: return Kind::number;
            case tape_type::STRING: return Kind::string;
            case tape_type::TRUE_VALUE:
            case tape_type::FALSE_VALUE: return Kind::boolean;
            default: return Kind::null;
        }
    }
    static Value value(const Element& element, const MemberIndex* index = nullptr) noexcept {
        const auto at = std::bit_cast<Slot>(element);
        return Value(ref(at), kindOf(at), index);
    }
    static Value value(TapeRef ref) noexcept { return value(element(ref)); }

    // The elements of an array value (none for anything else).
    static Array array(const Value& value) noexcept;
    // The members of an object value (none for anything else).
    static Object object(const Value& value) noexcept;
};

// Tape fast path over an element that exists: see appendNumberPairs and the
// others (json.hpp). readVecFromTape reads the first `count` components of an
// array whose leading elements are all numbers (or which ends before a
// non-number): true with `out` written; false, with `out` alone, when the
// general way must read it.
bool appendNumberPairsFromTape(const Value& array, std::vector<omath::vec2>& out);
bool appendPairArraysFromTape(const Value& array, std::vector<omath::vec2>& out);
bool appendNumbersFromTape(const Value& array, std::vector<float>& out);
bool appendBoolsFromTape(const Value& array, std::vector<bool>& out);
bool appendIndicesFromTape(const Value& array, std::vector<std::uint16_t>& out);
bool readVecFromTape(const Value& array, float* out, std::size_t count) noexcept;

}  // namespace ombrel::json::detail
