// The puppet model's JSON writer: Writer appends compact JSON to a string;
// each model writer emits its members in its own fixed order. Floats are
// written in their shortest round-trip form, non-finite ones as strings
// ("nan", "-nan", "inf", "-inf", or "nan", "+inf", "-inf" for
// FloatStyle::signedInfinity). Depends on omath only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"

namespace ombrel::json {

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
