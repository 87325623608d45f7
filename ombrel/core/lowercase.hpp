// Lower-casing of UTF-8 text by the Unicode simple case mapping (one code
// point to one code point), for the derived names of puppet objects. Depends
// on the standard library only.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// Bytes that are not valid UTF-8 are copied as they are.
std::string toLowerSimple(std::string_view text);

}  // namespace ombrel
