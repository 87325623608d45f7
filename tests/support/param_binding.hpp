// Helpers of the parameter binding tests: value bindings made on a parameter,
// their grids written and read directly, and the message of a failed action.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/param/binding_kinds.hpp"

namespace testing_support {

using BindingRows = std::vector<std::vector<float>>;

inline ombrel::ValueParameterBinding& valueBinding(ombrel::Parameter& parameter, ombrel::Node& node,
                                                   const char* name) {
    return dynamic_cast<ombrel::ValueParameterBinding&>(
        parameter.addBinding(parameter.createBinding(node, name, false)));
}

// Writes the grid straight into the keypoints, all set, without a fill.
inline void setGrid(ombrel::ValueParameterBinding& binding, const BindingRows& rows) {
    for (std::uint32_t x = 0; x < rows.size(); ++x) {
        for (std::uint32_t y = 0; y < rows[x].size(); ++y) {
            binding.valueAt(omath::vec2u(x, y)) = rows[x][y];
            binding.isSetRef()[x][y] = true;
        }
    }
}

inline BindingRows grid(const ombrel::ValueParameterBinding& binding) { return binding.values(); }

// The message of what `action` raised, or "" when it raised nothing.
inline std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace testing_support
