/*
 * Each call appends its text to one output string at once. Keys and values first pass through
 * beforeValue, which decides on the comma from a stack with one entry per open container and a
 * flag that key sets. Callers must match each begin with its own end and follow each key with one
 * value.
 */
#include "ombrel/fmt/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace ombrel::json {

namespace {

// Plain stretches are copied whole, with start marking the first byte not yet written. For a"b,
// the quote at index 1 flushes a, start becomes 2, and the append after the loop writes b.
void appendEscaped(std::string& out, std::string_view text) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so bytes from 0x80 up, as in UTF-8 sequences, compare above 0x20 and pass
        // through unchanged.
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

}  // namespace

std::string floatText(float value, FloatStyle style) {
    if (std::isnan(value)) {
        // Comparisons with NaN are false, so its sign has to come from signbit.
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

// In {"a":1,"b":2} the key a finds a false entry and sets it, the 1 only clears afterKey_, and the
// key b finds true and writes the comma. At the top level the stack is empty and nothing is
// separated.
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
    // The parent counted this container when it began, so only its own entry is dropped.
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
        // JSON has no literal for NaN or infinity, hence the quotes.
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

Writer& Writer::stringOrNull(std::string_view value) { return value.empty() ? null() : string(value); }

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
