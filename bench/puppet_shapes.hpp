// Puppets of several shapes for the puppet library's benchmarks, as the JSON
// model an editor saves: many small meshes or a few large ones, parameters on
// one or two axes with few or many keypoints, parts nested deep, every part
// masked, parts gathered in composites, numbers written with four decimals or
// in their shortest form, compact or indented. A benchmark runs on all of
// them so that no figure holds for one shape only. Depends on nothing but
// the standard library.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class NumberStyle { fourDecimals, shortest };

struct PuppetShape {
    const char* name;
    int parts;
    // Each part's mesh: a grid of columns by rows vertices, two triangles a cell.
    int columns;
    int rows;
    int parameters;
    // 1: every parameter has two axes, 2: every other one, 0: none.
    int twoAxesEvery;
    // Axis points on each axis of the parameter.
    int axisPoints;
    // Parts each parameter deforms (all parameters together go round the parts).
    int deformsPerParameter;
    // Parts in a chain, each the child of the one before (1: all under the root).
    int chain = 1;
    // Every part masked by a mask node of its own.
    bool masks = false;
    // Parts gathered under each composite (0: no composites).
    int partsPerComposite = 0;
    NumberStyle numbers = NumberStyle::fourDecimals;
    bool indented = false;
};

// The shapes every puppet benchmark runs on.
inline const std::vector<PuppetShape>& puppetShapes() {
    static const std::vector<PuppetShape> shapes = {
        // As a common editor file: 300 parts of 300 vertices (16 MB).
        {"editor300", 300, 15, 20, 60, 2, 3, 5},
        // 200 parts of 100 vertices, 50 parameters with two-axis deformations (1.6 MB).
        {"twoaxis200", 200, 10, 10, 50, 1, 3, 4, 1, false, 0, NumberStyle::shortest},
        {"smallmeshes", 800, 4, 4, 80, 2, 3, 10},
        {"largemeshes", 4, 80, 60, 8, 1, 3, 1, 1, false, 0, NumberStyle::shortest},
        {"keypoints", 40, 20, 15, 20, 1, 6, 2},
        {"deeptree", 240, 8, 8, 60, 2, 3, 4, 24, false, 0, NumberStyle::fourDecimals, true},
        {"masked", 200, 10, 10, 50, 2, 3, 4, 1, true},
        {"composites", 240, 10, 10, 60, 2, 3, 4, 1, false, 12, NumberStyle::shortest, true},
    };
    return shapes;
}

namespace shapes_detail {

inline void appendNumber(std::string& out, double value, NumberStyle style) {
    char text[32];
    if (style == NumberStyle::fourDecimals) {
        std::snprintf(text, sizeof text, "%.4f", value);
        out += text;
        return;
    }
    const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr;
    out.append(text, end);
}

inline void appendNode(std::string& out, std::uint32_t uuid, const char* type, double z) {
    char head[224];
    std::snprintf(head, sizeof head,
                  R"({"uuid":%u,"name":"n%u","type":"%s","enabled":true,"zsort":%g,)"
                  R"("transform":{"trans":[1.5,2.25,0],"rot":[0,0,0.125],"scale":[1,1]},"lockToRoot":false)",
                  uuid, uuid, type, z);
    out += head;
}

// A grid mesh with UVs, its origin at the first vertex.
inline void appendMesh(std::string& out, int columns, int rows, double shift, NumberStyle style, bool uvs) {
    out += R"("mesh":{"verts":[)";
    for (int v = 0; v < columns * rows; ++v) {
        if (v) out += ',';
        appendNumber(out, (v % columns) * 12.3457 + shift, style);
        out += ',';
        appendNumber(out, (v / columns) * 11.0731 - shift * 0.37, style);
    }
    if (uvs) {
        out += R"(],"uvs":[)";
        for (int v = 0; v < columns * rows; ++v) {
            if (v) out += ',';
            appendNumber(out, (v % columns) / double(columns - 1), style);
            out += ',';
            appendNumber(out, (v / columns) / double(rows - 1), style);
        }
    }
    out += R"(],"indices":[)";
    bool first = true;
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const int a = r * columns + c;
            for (const int corner : {a, a + 1, a + columns, a + 1, a + columns + 1, a + columns}) {
                if (!first) out += ',';
                first = false;
                out += std::to_string(corner);
            }
        }
    }
    out += R"(],"origin":[0,0],"grid_axes":[]})";
}

// Breaks compact JSON into lines indented by depth, as pretty printers do.
inline std::string indent(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() * 2);
    int depth = 0;
    bool inString = false;
    const auto newline = [&] {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    };
    for (const char c : compact) {
        if (inString) {
            out += c;
            if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                out += c;
                break;
            case '{':
            case '[':
                out += c;
                ++depth;
                newline();
                break;
            case '}':
            case ']':
                --depth;
                newline();
                out += c;
                break;
            case ',':
                out += c;
                newline();
                break;
            case ':': out += ": "; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace shapes_detail

// The uuid of part `i`, of its mask and of composite `c` in the model text.
inline std::uint32_t partUuid(int i) { return static_cast<std::uint32_t>(100 + i); }
inline std::uint32_t maskUuid(int i) { return static_cast<std::uint32_t>(1000000 + i); }
inline std::uint32_t compositeUuid(int c) { return static_cast<std::uint32_t>(2000000 + c); }

inline std::string puppetModel(const PuppetShape& shape) {
    using namespace shapes_detail;
    const NumberStyle style = shape.numbers;
    std::string out = R"({"meta":{"name":")";
    out += shape.name;
    out += R"(","version":"1"},"physics":null,"nodes":)";
    appendNode(out, 1, "Node", 0);
    out += R"(,"children":[)";
    bool firstChild = true;
    const auto separate = [&] {
        if (!firstChild) out += ',';
        firstChild = false;
    };
    const auto part = [&](int i) {
        appendNode(out, partUuid(i), "Part", (i % 7) * 0.25);
        out += ',';
        appendMesh(out, shape.columns, shape.rows, i * 0.731, style, true);
        out += R"(,"textures":[4294967295,4294967295,4294967295],"blend_mode":"Normal","tint":[1,1,1],)"
               R"("screenTint":[0,0,0],"emissionStrength":1,"mask_threshold":0.5,"opacity":1)";
        if (shape.masks)
            out += R"(,"masks":[{"source":)" + std::to_string(maskUuid(i)) + R"(,"mode":"Mask"}])";
    };
    // Parts i to the end of i's chain, each inside the one before.
    const auto chain = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            if (i != first) out += R"(,"children":[)";
            part(i);
        }
        out += '}';
        for (int i = first; i < last; ++i) out += "]}";
    };
    const int perGroup = shape.partsPerComposite > 0 ? shape.partsPerComposite : shape.parts;
    for (int group = 0; group * perGroup < shape.parts; ++group) {
        const int begin = group * perGroup;
        const int end = std::min(shape.parts, begin + perGroup);
        bool firstInGroup = true;
        if (shape.partsPerComposite > 0) {
            separate();
            appendNode(out, compositeUuid(group), "Composite", group * 0.5);
            out += R"(,"blend_mode":"Normal","tint":[1,1,1],"screenTint":[0,0,0],"mask_threshold":0.5,)"
                   R"("opacity":1,"propagate_meshgroup":true,"children":[)";
        }
        for (int i = begin; i < end; i += shape.chain) {
            if (shape.partsPerComposite > 0) {
                if (!firstInGroup) out += ',';
                firstInGroup = false;
            } else {
                separate();
            }
            chain(i, std::min(end, i + shape.chain) - 1);
        }
        if (shape.partsPerComposite > 0) out += "]}";
    }
    if (shape.masks) {
        for (int i = 0; i < shape.parts; ++i) {
            separate();
            appendNode(out, maskUuid(i), "Mask", 0);
            out += ',';
            appendMesh(out, 4, 4, i * 0.731, style, false);
            out += '}';
        }
    }
    out += R"(]},"param":[)";
    const int vertices = shape.columns * shape.rows;
    int nextTarget = 0;
    for (int p = 0; p < shape.parameters; ++p) {
        const bool twoAxes = shape.twoAxesEvery != 0 && p % shape.twoAxesEvery == shape.twoAxesEvery - 1;
        std::string points = "[";
        for (int k = 0; k < shape.axisPoints; ++k) {
            if (k) points += ',';
            appendNumber(points, k / double(shape.axisPoints - 1), NumberStyle::shortest);
        }
        points += ']';
        if (p) out += ',';
        out += R"({"uuid":)" + std::to_string(900000 + p) + R"(,"name":"p)" + std::to_string(p) +
               R"(","is_vec2":)" + (twoAxes ? "true" : "false") +
               R"(,"min":[0,0],"max":[1,1],"defaults":[0.5,0.5],"axis_points":[)" + points + ',' +
               (twoAxes ? points : "[0]") + R"(],"merge_mode":"Additive","bindings":[)";
        const int rows = shape.axisPoints;
        const int columns = twoAxes ? shape.axisPoints : 1;
        const auto grid = [&](const auto& cell) {
            out += '[';
            for (int x = 0; x < rows; ++x) {
                out += x ? ",[" : "[";
                for (int y = 0; y < columns; ++y) {
                    if (y) out += ',';
                    cell(x, y);
                }
                out += ']';
            }
            out += ']';
        };
        const auto allSet = [&] { grid([&](int, int) { out += "true"; }); };
        const auto valueBinding = [&](std::uint32_t node, const char* name) {
            out += R"(,{"node":)" + std::to_string(node) + R"(,"param_name":")" + name + R"(","values":)";
            grid([&](int x, int y) { appendNumber(out, x * 1.5 - y * 0.25, style); });
            out += R"(,"isSet":)";
            allSet();
            out += R"(,"interpolate_mode":"Linear"})";
        };
        const int firstTarget = nextTarget;
        for (int b = 0; b < shape.deformsPerParameter; ++b) {
            if (b) out += ',';
            out +=
                R"({"node":)" + std::to_string(partUuid(nextTarget)) + R"(,"param_name":"deform","values":)";
            nextTarget = (nextTarget + 1) % shape.parts;
            grid([&](int x, int y) {
                out += '[';
                for (int v = 0; v < vertices; ++v) {
                    out += v ? ",[" : "[";
                    appendNumber(out, (x - 1) * 3.1416 + v * 0.0173, style);
                    out += ',';
                    appendNumber(out, (y - 1) * 2.7183 - v * 0.0091, style);
                    out += ']';
                }
                out += ']';
            });
            out += R"(,"isSet":)";
            allSet();
            out += R"(,"interpolate_mode":"Linear"})";
        }
        valueBinding(partUuid(firstTarget), shape.chain > 1 ? "transform.r.z" : "transform.t.x");
        if (shape.partsPerComposite > 0) {
            valueBinding(compositeUuid(firstTarget / shape.partsPerComposite), "opacity");
        }
        out += "]}";
    }
    out += "]}";
    std::string text = shape.indented ? indent(out) : std::move(out);
    // As in a puppet file, where the texture section follows: simdjson's
    // padding is readable after the text, which is parsed where it lies.
    text.reserve(text.size() + 64);
    return text;
}

}  // namespace bench
