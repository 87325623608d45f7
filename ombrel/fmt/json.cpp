#include "ombrel/fmt/json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace ombrel::json {

namespace {

// A parser kept per thread between documents, so that reading many puppets
// does not allocate the parse buffers every time.
std::unique_ptr<simdjson::dom::parser>& spareParser() {
    thread_local std::unique_ptr<simdjson::dom::parser> parser;
    return parser;
}

Problem wrongKind(Value value, std::string_view what, std::string_view expected,
                  std::source_location where = std::source_location::current()) {
    return Problem{platform::format("Wrong kind of value for \"%s\": expected %s, found %s", what,
                                    expected, kindName(value.kind())),
                   where};
}

std::string numberText(const simdjson::dom::element& element) {
    std::int64_t i = 0;
    if (element.get_int64().get(i) == simdjson::SUCCESS) return std::to_string(i);
    std::uint64_t u = 0;
    if (element.get_uint64().get(u) == simdjson::SUCCESS) return std::to_string(u);
    double d = 0;
    if (element.get_double().get(d) == simdjson::SUCCESS) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, result.ptr);
    }
    return "?";
}

constexpr std::string_view positiveInfinities[] = {"INF", "Inf", "inf", "+INF", "+Inf", "+inf"};
constexpr std::string_view negativeInfinities[] = {"-INF", "-Inf", "-inf"};
constexpr std::string_view nans[] = {"NAN",  "NaN",  "nan",  "+NAN", "+NaN",
                                     "+nan", "-NAN", "-NaN", "-nan"};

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
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float parsed = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, parsed);
    // from_chars also takes "infinity" and "nan(...)" in any case: only the
    // exact forms above name non-finite values.
    if (result.ec != std::errc() || result.ptr != end || text.empty() || !std::isfinite(parsed)) {
        return false;
    }
    out = parsed;
    return true;
}

void appendEscaped(std::string& out, std::string_view text) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, start, i - start);
        start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
        }
    }
    out.append(text, start, text.size() - start);
    out += '"';
}

// The tape of simdjson's DOM: 64-bit words, the type character in the top
// byte. An array is '[' (its payload's low 32 bits the index just after its
// ']'), its elements, ']'; a number is its type word ('d' double, 'l' int64,
// 'u' uint64) followed by one word holding its value.
constexpr std::uint64_t tapeStartArray = std::uint64_t{'['} << 56;
constexpr std::uint64_t tapeEndArray = std::uint64_t{']'} << 56;
constexpr std::uint64_t tapeTypeMask = std::uint64_t{0xFF} << 56;

// Where an element lies on its document's tape. An element is exactly a
// reference to its tape slot; simdjson keeps that reference private, so it
// is read through the public type of the same layout.
struct TapeSlot {
    const std::uint64_t* words;
    std::size_t index;
};

TapeSlot tapeSlot(const simdjson::dom::element& element) noexcept {
    static_assert(sizeof(simdjson::dom::element) == sizeof(simdjson::internal::tape_ref));
    static_assert(std::is_trivially_copyable_v<simdjson::dom::element>);
    const auto ref = std::bit_cast<simdjson::internal::tape_ref>(element);
    return TapeSlot{ref.doc->tape.get(), ref.json_index};
}

// The float of a number on the tape at `at` (its type word), through double;
// false for anything but a number.
bool tapeFloat(const std::uint64_t* words, std::size_t at, float& out) noexcept {
    const std::uint64_t type = words[at] & tapeTypeMask;
    const std::uint64_t bits = words[at + 1];
    if (type == std::uint64_t{'d'} << 56) {
        out = static_cast<float>(std::bit_cast<double>(bits));
    } else if (type == std::uint64_t{'l'} << 56) {
        out = static_cast<float>(static_cast<double>(static_cast<std::int64_t>(bits)));
    } else if (type == std::uint64_t{'u'} << 56) {
        out = static_cast<float>(static_cast<double>(bits));
    } else {
        return false;
    }
    return true;
}

// The tape range of an array's elements: [first, end), end being its ']'.
bool tapeArray(Value value, const std::uint64_t*& words, std::size_t& first, std::size_t& end) noexcept {
    if (!value.isArray()) return false;
    const TapeSlot slot = tapeSlot(value.raw());
    words = slot.words;
    const std::uint64_t word = words[slot.index];
    if ((word & tapeTypeMask) != tapeStartArray) return false;
    first = slot.index + 1;
    end = static_cast<std::uint32_t>(word) - 1;
    return end >= first;
}

// Appends one value per `stride` tape words of an array's elements, each
// read by `read` into its place, which returns nonzero bits for a value it
// refuses; one refused refuses the array, leaving `out` as it was. The places
// are made first and the refusals gathered: the loop has no growth check and
// no exit to wait for.
template <class T, class Read>
bool appendFromTape(Value array, std::size_t stride, std::vector<T>& out, Read read) {
    const std::uint64_t* words = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;
    if (!tapeArray(array, words, first, end) || (end - first) % stride != 0) return false;
    const std::size_t before = out.size();
    const std::size_t count = (end - first) / stride;
    out.resize(before + count);
    T* target = out.data() + before;
    std::uint64_t refused = 0;
    for (std::size_t k = 0; k < count; ++k) refused |= read(words, first + k * stride, target[k]);
    if (refused != 0) {
        out.resize(before);
        return false;
    }
    return true;
}

// tapeFloat as refusal bits, doubles (what editors write) first.
inline std::uint64_t tapeNumber(const std::uint64_t* words, std::size_t at, float& out) noexcept {
    if ((words[at] & tapeTypeMask) == std::uint64_t{'d'} << 56) [[likely]] {
        out = static_cast<float>(std::bit_cast<double>(words[at + 1]));
        return 0;
    }
    return tapeFloat(words, at, out) ? 0 : 1;
}

}  // namespace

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

Kind Value::kind() const noexcept {
    switch (element_.type()) {
        case simdjson::dom::element_type::ARRAY: return Kind::array;
        case simdjson::dom::element_type::OBJECT: return Kind::object;
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE: return Kind::number;
        case simdjson::dom::element_type::STRING: return Kind::string;
        case simdjson::dom::element_type::BOOL: return Kind::boolean;
        case simdjson::dom::element_type::NULL_VALUE: return Kind::null;
    }
    return Kind::null;
}

Value Value::member(std::string_view key) const noexcept {
    if (index_ != nullptr) return index_->find(key);
    simdjson::dom::object object;
    if (!exists_ || element_.get_object().get(object) != simdjson::SUCCESS) return Value();
    // Not object::at_key: this walks the members in order, so the first of two
    // equal keys wins whatever the lookup's own strategy.
    for (const auto field : object) {
        if (field.key == key) return Value(field.value);
    }
    return Value();
}

std::size_t MemberIndex::slotOf(std::string_view key) noexcept {
    // The model's keys differ in length and in their first, middle and last letters.
    std::size_t hash = key.size() * 0x9E3779B1u;
    if (!key.empty()) {
        hash ^= static_cast<std::size_t>(static_cast<unsigned char>(key.front())) * 0x85EBCA6Bu;
        hash ^= static_cast<std::size_t>(static_cast<unsigned char>(key[key.size() / 2])) * 0xC2B2AE35u;
        hash ^= static_cast<std::size_t>(static_cast<unsigned char>(key.back())) * 0x27D4EB2Fu;
    }
    return (hash ^ (hash >> 15)) & (slotCount - 1);
}

MemberIndex::MemberIndex(Value object) noexcept : object_(object) {
    std::size_t members = 0;
    for (const Member member : object.members()) {
        if (++members > memberLimit) return;
        for (std::size_t i = slotOf(member.key);; i = (i + 1) & (slotCount - 1)) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if ((used_ & bit) == 0) {
                std::construct_at(&slots_[i].slot, Slot{member.key, member.value.raw()});
                used_ |= bit;
                break;
            }
            // The first of two equal keys stays.
            if (slots_[i].slot.key == member.key) break;
        }
    }
    indexed_ = object.isObject();
}

Value MemberIndex::find(std::string_view key) const noexcept {
    for (std::size_t i = slotOf(key);; i = (i + 1) & (slotCount - 1)) {
        if ((used_ & (std::uint64_t{1} << i)) == 0) return Value();
        const Slot& slot = slots_[i].slot;
        if (slot.key == key) return Value(slot.value);
    }
}

Array Value::elements() const noexcept {
    simdjson::dom::array array;
    if (!exists_ || element_.get_array().get(array) != simdjson::SUCCESS) return Array();
    return Array(array);
}

Array Value::elements(std::string_view key) const noexcept { return member(key).elements(); }

Object Value::members() const noexcept {
    simdjson::dom::object object;
    if (!exists_ || element_.get_object().get(object) != simdjson::SUCCESS) return Object();
    return Object(object);
}

Document Document::parse(std::string_view text, std::size_t readableAfter) {
    Document document;
    document.parser_ = std::move(spareParser());
    if (!document.parser_) document.parser_ = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::parser& parser = *document.parser_;
    if (parser.max_depth() != maxDepth || parser.capacity() < text.size()) {
        if (const auto error = parser.allocate(std::max(text.size(), parser.capacity()), maxDepth);
            error != simdjson::SUCCESS) {
            throw Error(platform::format("Cannot read the JSON text: %s", simdjson::error_message(error)));
        }
    }
    simdjson::dom::element root;
    const bool copy = readableAfter < simdjson::SIMDJSON_PADDING;
    if (const auto error = parser.parse(text.data(), text.size(), copy).get(root);
        error != simdjson::SUCCESS) {
        if (error == simdjson::DEPTH_ERROR) {
            throw Error(platform::format("The JSON text is nested deeper than %s levels", maxDepth));
        }
        throw Error(platform::format("Malformed JSON text: %s", simdjson::error_message(error)));
    }
    document.root_ = Value(root);
    return document;
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Document::~Document() {
    if (parser_) spareParser() = std::move(parser_);
}

Status readValue(Value value, bool& out, std::string_view what) {
    if (!value.exists()) raiseMissing(what);
    bool result = false;
    if (value.raw().get_bool().get(result) != simdjson::SUCCESS) {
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
    if (value.kind() != Kind::number) return wrongKind(value, what, kind);
    Wide result = 0;
    if (value.raw().get<Wide>().get(result) != simdjson::SUCCESS ||
        result < static_cast<Wide>(std::numeric_limits<Field>::min()) ||
        result > static_cast<Wide>(std::numeric_limits<Field>::max())) {
        return Problem{platform::format("\"%s\" is not %s: %s", what, type, numberText(value.raw())),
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
    if (readFloat(value, out)) return std::nullopt;
    if (value.isString()) {
        return Problem{platform::format("\"%s\" is not a number: \"%s\"", what,
                                        std::string_view(value.raw().get_string().value_unsafe())),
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
    if (value.raw().get_string().get(text) != simdjson::SUCCESS) {
        return wrongKind(value, what, "a string");
    }
    out.assign(text);
    return std::nullopt;
}

bool appendNumberPairs(Value array, std::vector<omath::vec2>& out) {
    // Numbers take two words each: four per pair.
    return appendFromTape(array, 4, out, [](const std::uint64_t* words, std::size_t at, omath::vec2& pair) {
        return tapeNumber(words, at, pair.x()) | tapeNumber(words, at + 2, pair.y());
    });
}

bool appendPairArrays(Value array, std::vector<omath::vec2>& out) {
    // '[', two numbers, ']': six words. The next pair's place is known
    // without reading this one, so the walk never waits on a load to go on.
    return appendFromTape(array, 6, out, [](const std::uint64_t* words, std::size_t at, omath::vec2& pair) {
        const std::uint64_t open = words[at];
        return ((open & tapeTypeMask) ^ tapeStartArray) | (static_cast<std::uint32_t>(open) ^ (at + 6)) |
               ((words[at + 5] & tapeTypeMask) ^ tapeEndArray) | tapeNumber(words, at + 1, pair.x()) |
               tapeNumber(words, at + 3, pair.y());
    });
}

bool appendIndices(Value array, std::vector<std::uint16_t>& out) {
    return appendFromTape(array, 2, out, [](const std::uint64_t* words, std::size_t at, std::uint16_t& index) {
        // A negative value has its top bits set, as one above 65535 has some.
        const std::uint64_t value = words[at + 1];
        index = static_cast<std::uint16_t>(value);
        return ((words[at] & tapeTypeMask) ^ (std::uint64_t{'l'} << 56)) | (value >> 16);
    });
}

bool readFloat(Value value, float& out) noexcept {
    const simdjson::dom::element& element = value.raw();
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
    // Numbers read straight from the tape, each as readFloat converts it;
    // anything else in the first elements goes the general way.
    const std::uint64_t* words = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;
    if (tapeArray(member, words, first, end)) {
        V read = out;
        std::size_t i = 0;
        std::size_t at = first;
        for (; i < V::size() && at < end; ++i, at += 2) {
            const std::uint64_t type = words[at] & tapeTypeMask;
            const std::uint64_t bits = words[at + 1];
            if (type == std::uint64_t{'d'} << 56) {
                read[i] = static_cast<float>(std::bit_cast<double>(bits));
            } else if (type == std::uint64_t{'l'} << 56) {
                read[i] = static_cast<float>(static_cast<std::int64_t>(bits));
            } else if (type == std::uint64_t{'u'} << 56) {
                read[i] = static_cast<float>(bits);
            } else {
                break;
            }
        }
        if (i == V::size() || at >= end) {
            out = read;
            return;
        }
    }
    std::size_t i = 0;
    for (const Value element : member.elements()) {
        if (i == V::size()) break;
        float component = 0;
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
    if (value.isString()) text = value.raw().get_string().value_unsafe();
    throw Error(platform::format("Unable to deserialize string '%s' to %sAllowed keys:allowedKeys",
                                 text, typeName));
}

bool checkRecord(Value value, std::string_view typeName, bool nullAllowed) {
    if (value.isObject()) return true;
    if (!value.exists()) raiseMissing(typeName);
    if (value.isNull() && nullAllowed) return false;
    std::string_view found;
    switch (value.kind()) {
        case Kind::null: found = "null_"; break;
        case Kind::boolean: found = value.raw().get_bool().value_unsafe() ? "true_" : "false_"; break;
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
    if (fields.size() > 64) throw Error("A record reader supports at most 64 keys");
    for (const Member member : object.members()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != member.key) continue;
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (seen & bit) {
                throw Error(platform::format("Duplicate member %s in %s", fields[i].name, typeName));
            }
            seen |= bit;
            fields[i].read(member.value);
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !(seen & (std::uint64_t{1} << i))) {
            throw Error(platform::format("Missing required member %s in %s", fields[i].name, typeName));
        }
    }
}

std::string floatText(float value, FloatStyle style) {
    if (std::isnan(value)) {
        return (std::signbit(value) && style == FloatStyle::standard) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        if (value < 0) return "-inf";
        return style == FloatStyle::standard ? "inf" : "+inf";
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasValue_.empty()) {
        if (hasValue_.back()) out_ += ',';
        hasValue_.back() = true;
    }
}

Writer& Writer::beginObject() {
    beforeValue();
    out_ += '{';
    hasValue_.push_back(false);
    return *this;
}

Writer& Writer::endObject() {
    out_ += '}';
    hasValue_.pop_back();
    return *this;
}

Writer& Writer::beginArray() {
    beforeValue();
    out_ += '[';
    hasValue_.push_back(false);
    return *this;
}

Writer& Writer::endArray() {
    out_ += ']';
    hasValue_.pop_back();
    return *this;
}

Writer& Writer::key(std::string_view key) {
    beforeValue();
    appendEscaped(out_, key);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

Writer& Writer::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

Writer& Writer::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

Writer& Writer::uint(std::uint32_t value) {
    beforeValue();
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

Writer& Writer::integer(std::int64_t value) {
    beforeValue();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

Writer& Writer::number(float value, FloatStyle style) {
    beforeValue();
    if (std::isfinite(value)) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    } else {
        out_ += '"';
        out_ += floatText(value, style);
        out_ += '"';
    }
    return *this;
}

Writer& Writer::string(std::string_view value) {
    beforeValue();
    appendEscaped(out_, value);
    return *this;
}

Writer& Writer::stringOrNull(std::string_view value) {
    return value.empty() ? null() : string(value);
}

Writer& Writer::vec(const omath::vec2& value) {
    beginArray();
    number(value.x()).number(value.y());
    return endArray();
}

Writer& Writer::vec(const omath::vec3& value) {
    beginArray();
    number(value.x()).number(value.y()).number(value.z());
    return endArray();
}

}  // namespace ombrel::json
