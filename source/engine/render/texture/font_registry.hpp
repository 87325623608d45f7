// What every font shares for the whole run: the FreeType library, the
// glyph drawing objects (the text batch), the table of fonts by key and the
// default font, built from the font file embedded in the program. Depends
// on the font and text batch modules and the FreeType table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/freetype.hpp"

namespace engine {

class Font;
class TextBatch;

struct FreeTypeLibraryDeleter {
    void operator()(FT_Library library) const noexcept;
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryDeleter>;

// The FreeType library every font opens its face with; start-up hands it over.
void setFreeTypeLibrary(FreeTypeLibrary library);
// Throws when none was handed over.
FT_Library freeTypeLibrary();

// The glyph program, its camera and vertex array and the vertex storage
// every font draws through; made again when called again.
void createGlyphDrawingObjects();
// Throws when the glyph drawing objects do not exist.
TextBatch& textBatch();
bool hasTextBatch();

// The table of fonts by key. A key already present keeps its font.
Font& addFont(const std::string& key, const std::string& name, std::span<const std::uint8_t> bytes,
              int pixelSize, int textureSize);
Font* findFont(std::string_view key);

// "Murecho Medium" from the embedded font file at size 10 with a 4096 × 4096
// glyph texture, under the key "Murecho", which becomes the default font.
void createDefaultFont();
bool hasDefaultFont();
// Throws when there is no default font.
Font& defaultFont();
const std::string& defaultFontName();
std::span<const std::uint8_t> embeddedFontData();

// The whole run keeps the fonts, the glyph drawing objects and the library;
// this destroys them in that order, for callers that must close the OpenGL
// context or unload FreeType first (tests).
void releaseFonts();

}  // namespace engine
