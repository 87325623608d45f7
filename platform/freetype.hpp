// FreeType 2, loaded at run time: the function table of the font renderer.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include "platform/library.hpp"

namespace platform {

// X receives the bare name of one function per entry, so the user of the list chooses what each
// name turns into. FreeTypeApi expands it into its members, which keeps the table and this list in
// step: a function is added here, not in the struct.
#define PLATFORM_FREETYPE_FUNCTIONS(X) \
    X(FT_Init_FreeType)                \
    X(FT_Done_FreeType)                \
    X(FT_New_Memory_Face)              \
    X(FT_Done_Face)                    \
    X(FT_Select_Charmap)               \
    X(FT_Set_Pixel_Sizes)              \
    X(FT_Get_Char_Index)               \
    X(FT_Load_Glyph)                   \
    X(FT_Load_Char)                    \
    X(FT_Render_Glyph)                 \
    X(FT_Get_Kerning)                  \
    X(FT_Bitmap_Init)                  \
    X(FT_Bitmap_Convert)               \
    X(FT_Bitmap_Done)                  \
    X(FT_Outline_Translate)            \
    X(FT_Outline_Render)

struct FreeTypeApi {
    PLATFORM_FREETYPE_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

std::span<const std::string> freeTypeLibraryNames();
LoadResult loadFreeType();
bool freeTypeLoaded();
// The reference is to const, so callers can call through the table but not rebind its entries.
const FreeTypeApi& ft();

}  // namespace platform
