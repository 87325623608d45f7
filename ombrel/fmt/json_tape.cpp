// The tape fast path of the JSON reader: the long numeric arrays of meshes and
// deformations read in one pass over the parsed document's tape, each number
// straight into its place.
#include "ombrel/fmt/json_tape.hpp"

#include <cstdint>

namespace ombrel::json::detail {

namespace {

// The tape of simdjson's DOM: 64-bit words, the type character in the top
// byte. An array is '[' (its payload's low 32 bits the index just after its
// ']'), its elements, ']'; a number is its type word ('d' double, 'l' int64,
// 'u' uint64) followed by one word holding its value; true and false are
// one word each ('t', 'f').
constexpr std::uint64_t tapeStartArray = std::uint64_t{'['} << 56;
constexpr std::uint64_t tapeEndArray = std::uint64_t{']'} << 56;
constexpr std::uint64_t tapeTypeMask = std::uint64_t{0xFF} << 56;
constexpr std::uint64_t tapeTrue = std::uint64_t{'t'} << 56;
constexpr std::uint64_t tapeFalse = std::uint64_t{'f'} << 56;

const std::uint64_t* tapeWords(TapeRef ref) noexcept {
    return static_cast<const simdjson::dom::document*>(ref.document)->tape.get();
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
bool tapeArray(const Value& value, const std::uint64_t*& words, std::size_t& first,
               std::size_t& end) noexcept {
    if (!value.isArray()) return false;
    const TapeRef ref = Dom::ref(value);
    words = tapeWords(ref);
    const std::uint64_t word = words[ref.index];
    if ((word & tapeTypeMask) != tapeStartArray) return false;
    first = ref.index + 1;
    end = static_cast<std::uint32_t>(word) - 1;
    return end >= first;
}

// Appends one value per `stride` tape words of an array's elements, each
// read by `read` into its place, which returns nonzero bits for a value it
// refuses; one refused refuses the array, leaving `out` as it was. The places
// are made first and the refusals gathered: the loop has no growth check and
// no exit to wait for.
template <class T, class Read>
bool appendFromTape(const Value& array, std::size_t stride, std::vector<T>& out, Read read) {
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

bool appendNumberPairsFromTape(const Value& array, std::vector<omath::vec2>& out) {
    // Numbers take two words each: four per pair.
    return appendFromTape(array, 4, out, [](const std::uint64_t* words, std::size_t at, omath::vec2& pair) {
        return tapeNumber(words, at, pair.x()) | tapeNumber(words, at + 2, pair.y());
    });
}

bool appendPairArraysFromTape(const Value& array, std::vector<omath::vec2>& out) {
    // '[', two numbers, ']': six words. The next pair's place is known
    // without reading this one, so the walk never waits on a load to go on.
    return appendFromTape(array, 6, out, [](const std::uint64_t* words, std::size_t at, omath::vec2& pair) {
        const std::uint64_t open = words[at];
        return ((open & tapeTypeMask) ^ tapeStartArray) | (static_cast<std::uint32_t>(open) ^ (at + 6)) |
               ((words[at + 5] & tapeTypeMask) ^ tapeEndArray) | tapeNumber(words, at + 1, pair.x()) |
               tapeNumber(words, at + 3, pair.y());
    });
}

bool appendNumbersFromTape(const Value& array, std::vector<float>& out) {
    return appendFromTape(array, 2, out, [](const std::uint64_t* words, std::size_t at, float& number) {
        return tapeNumber(words, at, number);
    });
}

bool appendBoolsFromTape(const Value& array, std::vector<bool>& out) {
    // One word each, 't' or 'f'; a bit vector has no places to read into,
    // so the array is checked first.
    const std::uint64_t* words = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;
    if (!tapeArray(array, words, first, end)) return false;
    for (std::size_t at = first; at < end; ++at) {
        const std::uint64_t type = words[at] & tapeTypeMask;
        if (type != tapeTrue && type != tapeFalse) return false;
    }
    out.reserve(out.size() + (end - first));
    for (std::size_t at = first; at < end; ++at) out.push_back((words[at] & tapeTypeMask) == tapeTrue);
    return true;
}

bool appendIndicesFromTape(const Value& array, std::vector<std::uint16_t>& out) {
    return appendFromTape(
        array, 2, out, [](const std::uint64_t* words, std::size_t at, std::uint16_t& index) {
            // A negative value has its top bits set, as one above 65535 has some.
            const std::uint64_t value = words[at + 1];
            index = static_cast<std::uint16_t>(value);
            return ((words[at] & tapeTypeMask) ^ (std::uint64_t{'l'} << 56)) | (value >> 16);
        });
}

bool readVecFromTape(const Value& array, float* out, std::size_t count) noexcept {
    // Each number as readFloat converts it.
    const std::uint64_t* words = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;
    if (!tapeArray(array, words, first, end)) return false;
    float read[4];
    std::size_t i = 0;
    std::size_t at = first;
    for (; i < count && at < end; ++i, at += 2) {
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
    if (i != count && at < end) return false;
    for (std::size_t k = 0; k < i; ++k) out[k] = read[k];
    return true;
}

}  // namespace ombrel::json::detail
