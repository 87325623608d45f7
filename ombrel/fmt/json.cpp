/*
 * Parses JSON text with simdjson and reads typed values straight from the tape the parser leaves
 * behind. Document::parse makes that tape. Dom turns its slots into Value, Array and Object
 * handles, and the readers convert those handles into fields. A handle is just a document pointer
 * and a slot index, so it must not outlive the Document whose parser owns the tape. The parser
 * itself travels between a thread-local spare and the Document in use. Faults take two routes:
 * missing values, malformed text and broken records throw, while a value of the wrong kind or
 * range comes back as a Problem.
 */
#include "ombrel/fmt/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "ombrel/fmt/json_tape.hpp"

namespace ombrel::json {

// Owns the tape and the string buffer that Values and string views point into. It lives on the
// heap, so its address stays the same when its Document moves.
struct Document::Parser {
    simdjson::dom::parser dom;
};

namespace {

using detail::Dom;

// A parser kept per thread between documents, so that reading many puppets
// does not allocate the parse buffers every time.
std::unique_ptr<Document::Parser>& spareParser() {
    // Empty while a Document holds the parser. A second Document alive on the same thread
    // therefore makes its own, and whichever is destroyed last leaves its parser here.
    thread_local std::unique_ptr<Document::Parser> parser;
    return parser;
}

// The default argument is evaluated at the call, so the Problem carries the position of the reader
// that refused the value.
Problem wrongKind(Value value, std::string_view what, std::string_view expected,
                  std::source_location where = std::source_location::current()) {
    return Problem{platform::format("Wrong kind of value for \"%s\": expected %s, found %s", what, expected,
                                    kindName(value.kind())),
                   where};
}

// The order matters: get_double also accepts integers and would round large ones.
// 18446744073709551615 fails as signed, succeeds as unsigned and keeps all its digits in the
// message.
std::string numberText(const simdjson::dom::element& element) {
    std::int64_t i = 0;
    if (element.get_int64().get(i) == simdjson::SUCCESS) return std::to_string(i);
    std::uint64_t u = 0;
    if (element.get_uint64().get(u) == simdjson::SUCCESS) return std::to_string(u);
    double d = 0;
    if (element.get_double().get(d) == simdjson::SUCCESS) {
        // The shortest round-trip form of a double takes at most 24 characters, so to_chars cannot
        // run out of room.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, result.ptr);
    }
    return "?";
}

constexpr std::string_view positiveInfinities[] = {"INF", "Inf", "inf", "+INF", "+Inf", "+inf"};
constexpr std::string_view negativeInfinities[] = {"-INF", "-Inf", "-inf"};
constexpr std::string_view nans[] = {"NAN", "NaN", "nan", "+NAN", "+NaN", "+nan", "-NAN", "-NaN", "-nan"};

template <std::size_t N>
bool oneOf(std::string_view text, const std::string_view (&forms)[N]) {
    for (std::string_view form : forms) {
        if (text == form) return true;
    }
    return false;
}

bool floatFromText(std::string_view text, float& out) noexcept {
    if (oneOf(text, positiveInfinities)) {
        out = std::numeric_limits<float>::infinity();
        return true;
    }
    if (oneOf(text, negativeInfinities)) {
        out = -std::numeric_limits<float>::infinity();
        return true;
    }
    if (oneOf(text, nans)) {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    // from_chars takes no leading plus, so one is dropped here: "+1.5" reads as 1.5, while "++1"
    // still fails on the second sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float parsed = 0;
    const char* end = text.data() + text.size();
    // The number must fill the whole text: "1.5kg" stops before the end and is refused, and "1e99"
    // is reported as out of range for a float. The result goes to a local so that a refusal leaves
    // the caller's value alone.
    const auto result = std::from_chars(text.data(), end, parsed);
    // from_chars also takes "infinity" and "nan(...)" in any case: only the
    // exact forms above name non-finite values.
    if (result.ec != std::errc() || result.ptr != end || text.empty() || !std::isfinite(parsed)) {
        return false;
    }
    out = parsed;
    return true;
}

}  // namespace

// Throws with the position stored when the Problem was made, not with this one.
void raise(const Problem& problem) { throw Error(problem.message, problem.where); }

Problem problem(std::string message, std::source_location where) {
    return Problem{std::move(message), where};
}

void raiseMissing(std::string_view what) {
    throw EmptyValueError(platform::format("Empty value: \"%s\" is missing", what));
}

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "bool";
        case Kind::number: return "number";
        case Kind::string: return "string";
        case Kind::array: return "array";
        case Kind::object: return "object";
    }
    return "unknown";
}

// The elements run from the slot after the opening bracket up to the closing one; after_element()
// is one past the closing bracket. For [1,2] opening at slot 1, the numbers take slots 2-3 and 4-5
// and the bracket closes at 6, giving the range 2 to 6. An empty array gives two equal ends.
Array Dom::array(const Value& value) noexcept {
    if (!value.isArray()) return Array();
    const Slot open = slot(value.ref_);
    return Array(open.doc, open.json_index + 1, open.after_element() - 1);
}

Object Dom::object(const Value& value) noexcept {
    if (!value.isObject()) return Object();
    const Slot open = slot(value.ref_);
    return Object(open.doc, open.json_index + 1, open.after_element() - 1);
}

Value Array::Iterator::operator*() const noexcept { return Dom::value(at_); }

// Steps over the whole element, however many slots it takes: two for a number, one for a string,
// the full extent for a nested array or object.
Array::Iterator& Array::Iterator::operator++() noexcept {
    at_.index = Dom::slot(at_).after_element();
    return *this;
}

std::size_t Array::sizeHint() const noexcept {
    if (document_ == nullptr) return 0;
    // The count simdjson keeps beside the opening bracket.
    return Dom::slot(detail::TapeRef{document_, first_ - 1}).scope_count();
}

// A member is its key's slot, then its value's.
Member Object::Iterator::operator*() const noexcept {
    return Member{Dom::slot(at_).get_string_view(), Dom::value(detail::TapeRef{at_.document, at_.index + 1})};
}

// The key takes one slot, so the value starts at the next one; skipping that value lands on the
// next key or on the closing brace.
Object::Iterator& Object::Iterator::operator++() noexcept {
    at_.index = Dom::slot(detail::TapeRef{at_.document, at_.index + 1}).after_element();
    return *this;
}

// An attached index answers at once and gives the same result as the walk below, since it too
// keeps the first of equal keys. The index must still be alive here.
Value Value::member(std::string_view key) const noexcept {
    if (index_ != nullptr) return index_->find(key);
    simdjson::dom::object object;
    // The kind is tested first because a value that is not there has no document to look into.
    if (!isObject() || Dom::element(*this).get_object().get(object) != simdjson::SUCCESS) return Value();
    // Not object::at_key: this walks the members in order, so the first of two
    // equal keys wins whatever the lookup's own strategy.
    for (const auto field : object) {
        if (field.key == key) return Dom::value(field.value);
    }
    return Value();
}

bool Value::asBool(bool& out) const noexcept {
    return exists_ && Dom::element(*this).get_bool().get(out) == simdjson::SUCCESS;
}

// The view points into the parser's string buffer and ends with the Document; copy the text to
// keep it longer.
bool Value::asString(std::string_view& out) const noexcept {
    return exists_ && Dom::element(*this).get_string().get(out) == simdjson::SUCCESS;
}

// Integers are converted as well, so those beyond 2^53 may be rounded.
bool Value::asDouble(double& out) const noexcept {
    return exists_ && Dom::element(*this).get_double().get(out) == simdjson::SUCCESS;
}

// Refuses numbers held as doubles, such as 1.0, and unsigned ones above INT64_MAX.
bool Value::asInt64(std::int64_t& out) const noexcept {
    return exists_ && Dom::element(*this).get_int64().get(out) == simdjson::SUCCESS;
}

std::string_view Value::text() const noexcept {
    std::string_view out;
    static_cast<void>(asString(out));
    return out;
}

std::size_t MemberIndex::slotOf(std::string_view key) noexcept {
    // The model's keys differ in length and in their first, middle and last letters.
    std::size_t hash = key.size() * 0x9E3779B1u;
    if (!key.empty()) {
        // Reading front, middle and back needs a non-empty key; the empty key keeps hash 0 and
        // lands in slot 0.
        hash ^= static_cast<std::size_t>(static_cast<unsigned char>(key.front())) * 0x85EBCA6Bu;
        hash ^= static_cast<std::size_t>(static_cast<unsigned char>(key[key.size() / 2])) * 0xC2B2AE35u;
        hash ^= static_cast<std::size_t>(static_cast<unsigned char>(key.back())) * 0x27D4EB2Fu;
    }
    // Folds higher bits into the low six that the mask keeps. The mask works because slotCount is
    // a power of two.
    return (hash ^ (hash >> 15)) & (slotCount - 1);
}

// Each early return leaves indexed_ false, so value() hands out the plain object and lookups walk
// its members instead of trusting a partly filled table.
MemberIndex::MemberIndex(Value object) noexcept : object_(object) {
    simdjson::dom::object members;
    if (!object.isObject() || Dom::element(object).get_object().get(members) != simdjson::SUCCESS) return;
    std::size_t count = 0;
    // The values' kinds are found when they are looked up.
    for (const auto member : members) {
        // Repeated keys count too. With at most 32 of the 64 slots taken, the probing here and in
        // find() is sure to meet a free slot and end.
        if (++count > memberLimit) return;
        for (std::size_t i = slotOf(member.key);; i = (i + 1) & (slotCount - 1)) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if ((used_ & bit) == 0) {
                // Starts the lifetime of the union's Slot. A slot whose bit in used_ is clear
                // holds no object, so the bit must be tested before the key is read.
                std::construct_at(&slots_[i].slot, Slot{member.key, Dom::ref(member.value)});
                used_ |= bit;
                break;
            }
            // The first of two equal keys stays.
            if (slots_[i].slot.key == member.key) break;
        }
    }
    indexed_ = true;
}

// Follows the same probe path as the constructor. A free slot proves the key absent, because
// entries are not removed once placed.
Value MemberIndex::find(std::string_view key) const noexcept {
    for (std::size_t i = slotOf(key);; i = (i + 1) & (slotCount - 1)) {
        if ((used_ & (std::uint64_t{1} << i)) == 0) return Value();
        const Slot& slot = slots_[i].slot;
        if (slot.key == key) return Dom::value(slot.value);
    }
}

Array Value::elements() const noexcept { return Dom::array(*this); }

Array Value::elements(std::string_view key) const noexcept { return member(key).elements(); }

Object Value::members() const noexcept { return Dom::object(*this); }

Document Document::parse(std::string_view text, std::size_t readableAfter) {
    Document document;
    // Takes the spare out of the thread's store. If parsing throws, the destructor of the local
    // document puts it back.
    document.parser_ = std::move(spareParser());
    if (!document.parser_) document.parser_ = std::make_unique<Parser>();
    simdjson::dom::parser& parser = document.parser_->dom;
    // A new parser has neither this depth nor any capacity, so it is allocated here; later texts
    // that fit reuse the buffers. Taking the larger of the two sizes keeps a depth change from
    // shrinking them.
    if (parser.max_depth() != maxDepth || parser.capacity() < text.size()) {
        if (const auto error = parser.allocate(std::max(text.size(), parser.capacity()), maxDepth);
            error != simdjson::SUCCESS) {
            throw Error(platform::format("Cannot read the JSON text: %s", simdjson::error_message(error)));
        }
    }
    simdjson::dom::element root;
    // simdjson reads past the end of the text by up to its padding. With 64 readable bytes the
    // text is parsed in place; with 63 it is copied.
    const bool copy = readableAfter < simdjson::SIMDJSON_PADDING;
    if (const auto error = parser.parse(text.data(), text.size(), copy).get(root);
        error != simdjson::SUCCESS) {
        if (error == simdjson::DEPTH_ERROR) {
            throw Error(platform::format("The JSON text is nested deeper than %s levels", maxDepth));
        }
        throw Error(platform::format("Malformed JSON text: %s", simdjson::error_message(error)));
    }
    document.root_ = Dom::value(root);
    return document;
}

// Moving hands over the heap-held parser, so Values taken earlier stay valid with the new owner.
// Move assignment destroys the parser the target held, along with the tape its Values refer to.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Document::~Document() {
    // A moved-from Document has no parser, and the test keeps it from replacing the spare with
    // null.
    if (parser_) spareParser() = std::move(parser_);
}

Status readValue(Value value, bool& out, std::string_view what) {
    if (!value.exists()) raiseMissing(what);
    bool result = false;
    if (Dom::element(value).get_bool().get(result) != simdjson::SUCCESS) {
        return wrongKind(value, what, "a bool");
    }
    out = result;
    return std::nullopt;
}

// Integers by the type simdjson keeps them in, then checked against the range
// of the field's type.
template <class Wide, class Field>
Status readInteger(Value value, Field& out, std::string_view what, std::string_view kind,
                   std::string_view type) {
    if (!value.exists()) raiseMissing(what);
    // Separates two messages: a string is reported as the wrong kind, whereas -1 for an unsigned
    // field passes here and is reported below with its digits.
    if (value.kind() != Kind::number) return wrongKind(value, what, kind);
    Wide result = 0;
    // The limits are compared in the wide type, before narrowing: 4294967296 is still seen as
    // above 4294967295 instead of wrapping to 0.
    if (Dom::element(value).get<Wide>().get(result) != simdjson::SUCCESS ||
        result < static_cast<Wide>(std::numeric_limits<Field>::min()) ||
        result > static_cast<Wide>(std::numeric_limits<Field>::max())) {
        return Problem{platform::format("\"%s\" is not %s: %s", what, type, numberText(Dom::element(value))),
                       std::source_location::current()};
    }
    out = static_cast<Field>(result);
    return std::nullopt;
}

Status readValue(Value value, std::uint32_t& out, std::string_view what) {
    return readInteger<std::uint64_t>(value, out, what, "an unsigned integer", "an unsigned 32-bit integer");
}

Status readValue(Value value, std::int32_t& out, std::string_view what) {
    return readInteger<std::int64_t>(value, out, what, "an integer", "a signed 32-bit integer");
}

Status readValue(Value value, float& out, std::string_view what) {
    if (!value.exists()) raiseMissing(what);
    // readFloat needs a value that exists, hence the check before it. On refusal a string is
    // quoted in the message, and other values are named by kind.
    if (readFloat(value, out)) return std::nullopt;
    if (value.isString()) {
        return Problem{platform::format("\"%s\" is not a number: \"%s\"", what,
                                        std::string_view(Dom::element(value).get_string().value_unsafe())),
                       std::source_location::current()};
    }
    return wrongKind(value, what, "a number");
}

Status readValue(Value value, std::string& out, std::string_view what) {
    if (!value.exists()) raiseMissing(what);
    if (value.isNull()) {
        out.clear();
        return std::nullopt;
    }
    std::string_view text;
    if (Dom::element(value).get_string().get(text) != simdjson::SUCCESS) {
        return wrongKind(value, what, "a string");
    }
    // Copies the characters, so the result outlives the Document.
    out.assign(text);
    return std::nullopt;
}

bool appendNumberPairs(Value array, std::vector<omath::vec2>& out) {
    return detail::appendNumberPairsFromTape(array, out);
}

bool appendPairArrays(Value array, std::vector<omath::vec2>& out) {
    return detail::appendPairArraysFromTape(array, out);
}

bool appendNumbers(Value array, std::vector<float>& out) { return detail::appendNumbersFromTape(array, out); }

bool appendBools(Value array, std::vector<bool>& out) { return detail::appendBoolsFromTape(array, out); }

bool appendIndices(Value array, std::vector<std::uint16_t>& out) {
    return detail::appendIndicesFromTape(array, out);
}

// The value must exist, since its element is read without a check. Each value_unsafe() relies on
// the type just switched on. Large integers round to the nearest float: 16777217 becomes 16777216.
bool readFloat(Value value, float& out) noexcept {
    const simdjson::dom::element element = Dom::element(value);
    switch (element.type()) {
        case simdjson::dom::element_type::DOUBLE:
            out = static_cast<float>(element.get_double().value_unsafe());
            return true;
        case simdjson::dom::element_type::INT64:
            out = static_cast<float>(element.get_int64().value_unsafe());
            return true;
        case simdjson::dom::element_type::UINT64:
            out = static_cast<float>(element.get_uint64().value_unsafe());
            return true;
        case simdjson::dom::element_type::NULL_VALUE:
            out = std::numeric_limits<float>::quiet_NaN();
            return true;
        case simdjson::dom::element_type::STRING:
            return floatFromText(element.get_string().value_unsafe(), out);
        default: return false;
    }
}

template <class V>
void readVecComponents(Value object, std::string_view key, V& out) noexcept {
    const Value member = object.member(key);
    // Numbers straight from the tape; anything else in the first elements
    // goes the general way.
    if (detail::readVecFromTape(member, &out[0], V::size())) return;
    std::size_t i = 0;
    for (const Value element : member.elements()) {
        if (i == V::size()) break;
        float component = 0;
        // The position advances even when an element cannot be read, so later ones keep their
        // place: ["x", 2] into a vec2 leaves the first component alone and sets the second to 2.
        if (readFloat(element, component)) out[i] = component;
        ++i;
    }
}

void readVec(Value object, std::string_view key, omath::vec2& out) noexcept {
    readVecComponents(object, key, out);
}

void readVec(Value object, std::string_view key, omath::vec3& out) noexcept {
    readVecComponents(object, key, out);
}

void raiseEnumError(Value value, std::string_view typeName) {
    std::string_view text;
    // A value that is not a string leaves the text empty, so null is reported as ''.
    if (value.isString()) text = Dom::element(value).get_string().value_unsafe();
    throw Error(
        platform::format("Unable to deserialize string '%s' to %sAllowed keys:allowedKeys", text, typeName));
}

bool checkRecord(Value value, std::string_view typeName, bool nullAllowed) {
    if (value.isObject()) return true;
    // A missing value also has Kind::null, so it is sorted out before the null test and raises
    // even when nullAllowed is set.
    if (!value.exists()) raiseMissing(typeName);
    if (value.isNull() && nullAllowed) return false;
    std::string_view found;
    switch (value.kind()) {
        case Kind::null: found = "null_"; break;
        case Kind::boolean: found = Dom::element(value).get_bool().value_unsafe() ? "true_" : "false_"; break;
        case Kind::number: found = "number"; break;
        case Kind::string: found = "string"; break;
        case Kind::array: found = "array"; break;
        case Kind::object: found = "object"; break;
    }
    throw Error(platform::format("Cann't deserialize %s. Unexpected data: %s", typeName, found));
}

void readRecord(Value object, std::string_view typeName, std::span<const RecordField> fields) {
    // Records have a handful of keys: a bit per field is enough.
    std::uint64_t seen = 0;
    // Field i owns bit i of a 64-bit mask; shifting by 64 or more would be undefined.
    if (fields.size() > 64) throw Error("A record reader supports at most 64 keys");
    for (const Member member : object.members()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // A member whose key matches no field runs through the whole table and is ignored.
            if (fields[i].key != member.key) continue;
            const std::uint64_t bit = std::uint64_t{1} << i;
            // Raised before the second value is read, though the first has already been stored.
            if (seen & bit) {
                throw Error(platform::format("Duplicate member %s in %s", fields[i].name, typeName));
            }
            seen |= bit;
            // Fields are filled during the walk, so an exception here or later leaves the target
            // partly read.
            fields[i].read(member.value);
            break;
        }
    }
    // Required keys can be judged only after the last member. With three fields and seen at binary
    // 011, the third is reported if it is required; of several missing ones, the first in table
    // order is named.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !(seen & (std::uint64_t{1} << i))) {
            throw Error(platform::format("Missing required member %s in %s", fields[i].name, typeName));
        }
    }
}

}  // namespace ombrel::json
