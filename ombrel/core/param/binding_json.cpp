/*
 * Converts grids to and from nested JSON arrays, with the cell format picked by overloads on the
 * value type. Reading takes a row of numbers or flags in one bulk call where that succeeds and
 * otherwise goes cell by cell, raising through the context with the cell's position. Row lengths
 * are kept as found, so comparing them with the parameter's axis points is left to the caller.
 */
#include "ombrel/core/param/binding_json.hpp"

#include <type_traits>

#include "platform/format.hpp"

namespace ombrel::keypoints {

namespace {

// Falls back to json::readFloat when the element gives no double. The caller decides what a false
// `ok` means: a float keypoint fails the load, while an offset component stays 0.
float fastFloat(json::Value element, bool& ok) {
    double number = 0;
    if (element.asDouble(number)) {
        ok = true;
        return static_cast<float>(number);
    }
    float value = 0;
    ok = json::readFloat(element, value);
    return value;
}

// The unnamed pointer is never read: its type selects the overload, which a return type alone
// could not do.
float readKeypoint(json::Value element, float*, const KeypointContext& context, std::size_t x,
                   std::size_t y) {
    bool ok = false;
    const float value = fastFloat(element, ok);
    if (!ok) context.fail(x, y, "is not a number");
    return value;
}

// Offsets follow the vec2 form: the first two elements, each when it reads
// as a number; what is missing stays 0.
Deformation readKeypoint(json::Value element, Deformation*, const KeypointContext& context, std::size_t x,
                         std::size_t y) {
    Deformation d;
    if (json::appendPairArrays(element, d.offsets)) return d;
    if (!element.isArray()) context.fail(x, y, "is not an array of offsets");
    const json::Array offsets = element.elements();
    d.offsets.reserve(offsets.sizeHint());
    for (const json::Value offset : offsets) {
        // In this walk [1, 2, 9] gives (1, 2) and [5] gives (5, 0). The index also advances past a
        // component that fails, so a bad x does not pull y into its place.
        omath::vec2 v(0, 0);
        std::size_t i = 0;
        for (const json::Value component : offset.elements()) {
            if (i == 2) break;
            bool ok = false;
            const float c = fastFloat(component, ok);
            if (ok) v[i] = c;
            ++i;
        }
        d.offsets.push_back(v);
    }
    return d;
}

bool readKeypoint(json::Value element, bool*, const KeypointContext& context, std::size_t x, std::size_t y) {
    bool value = false;
    if (!element.asBool(value)) context.fail(x, y, "is not true or false");
    return value;
}

void writeKeypoint(json::Writer& writer, float value) { writer.number(value); }

void writeKeypoint(json::Writer& writer, const Deformation& value) {
    writer.beginArray();
    for (const omath::vec2& offset : value.offsets) writer.vec(offset);
    writer.endArray();
}

void writeKeypoint(json::Writer& writer, bool value) { writer.boolean(value); }

}  // namespace

template <class T>
void readGrid(json::Value value, Grid<T>& out, const KeypointContext& context) {
    if (!value.isArray()) return;
    const json::Array rows = value.elements();
    // From here on the old grid is gone: a keypoint that raises leaves `out` with the rows read so
    // far.
    out.clear();
    out.reserve(rows.sizeHint());
    for (const json::Value row : rows) {
        std::vector<T>& cells = out.emplace_back();
        // Rows of plain numbers or flags, as editors write them, in one pass.
        if constexpr (std::is_same_v<T, float>) {
            // The loop below appends to the same row and numbers cells by its size, so it relies
            // on a refused bulk read leaving the row empty.
            if (json::appendNumbers(row, cells)) continue;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (json::appendBools(row, cells)) continue;
        }
        const json::Array elements = row.elements();
        cells.reserve(elements.sizeHint());
        for (const json::Value element : elements) {
            cells.push_back(
                readKeypoint(element, static_cast<T*>(nullptr), context, out.size() - 1, cells.size()));
        }
    }
}

template <class T>
void writeGrid(json::Writer& writer, const Grid<T>& rows) {
    writer.beginArray();
    for (const auto& row : rows) {
        writer.beginArray();
        // The rows are const, so a vector<bool> yields plain bools and picks the boolean overload,
        // not the float one.
        for (const auto& cell : row) writeKeypoint(writer, cell);
        writer.endArray();
    }
    writer.endArray();
}

template void readGrid(json::Value, Grid<float>&, const KeypointContext&);
template void readGrid(json::Value, Grid<Deformation>&, const KeypointContext&);
template void readGrid(json::Value, Grid<bool>&, const KeypointContext&);
template void writeGrid(json::Writer&, const Grid<float>&);
template void writeGrid(json::Writer&, const Grid<Deformation>&);
template void writeGrid(json::Writer&, const Grid<bool>&);

}  // namespace ombrel::keypoints
