#include "engine/render/texture/font_registry.hpp"

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "engine/core/error.hpp"
#include "engine/render/texture/font.hpp"
#include "engine/render/texture/text_batch.hpp"

// The bytes of the default font file, linked in by the build (cmake/EmbedFile.cmake).
extern "C" const unsigned char omDefaultFontData[];
extern "C" const std::size_t omDefaultFontData_size;

namespace engine {

namespace {

// Released from the last member to the first: the fonts draw with the
// drawing objects and hold faces of the library.
struct FontSystem {
    FreeTypeLibrary library;
    std::optional<TextBatch> drawing;
    std::map<std::string, Font, std::less<>> fonts;
    Font* defaultFont = nullptr;
    std::string defaultFontName;
};

// The fonts live until the process ends and are never destroyed: at exit
// the OpenGL context is gone and FreeType may be unloaded before a static
// destructor would run. Everything it holds stays reachable from here.
union KeptToExit {
    FontSystem system;
    KeptToExit() : system() {}
    // Empty on purpose: the fonts are never destroyed (and a defaulted
    // destructor of this union would be deleted).
    ~KeptToExit() {}  // NOLINT(modernize-use-equals-default)
};

FontSystem& fontSystem() {
    static KeptToExit kept;
    return kept.system;
}

}  // namespace

void FreeTypeLibraryDeleter::operator()(FT_Library library) const noexcept {
    platform::ft().FT_Done_FreeType(library);
}

void setFreeTypeLibrary(FreeTypeLibrary library) { fontSystem().library = std::move(library); }

FT_Library freeTypeLibrary() {
    FT_Library library = fontSystem().library.get();
    if (library == nullptr) throw EngineError("FreeType has not been initialised");
    return library;
}

void createGlyphDrawingObjects() { fontSystem().drawing.emplace(); }

TextBatch& textBatch() {
    std::optional<TextBatch>& drawing = fontSystem().drawing;
    if (!drawing) throw EngineError("The glyph drawing objects have not been created");
    return *drawing;
}

bool hasTextBatch() { return fontSystem().drawing.has_value(); }

Font& addFont(const std::string& key, const std::string& name, std::span<const std::uint8_t> bytes,
              int pixelSize, int textureSize) {
    auto& fonts = fontSystem().fonts;
    if (auto found = fonts.find(key); found != fonts.end()) return found->second;
    return fonts.try_emplace(key, name, bytes, pixelSize, textureSize).first->second;
}

Font* findFont(std::string_view key) {
    auto& fonts = fontSystem().fonts;
    const auto found = fonts.find(key);
    return found == fonts.end() ? nullptr : &found->second;
}

void createDefaultFont() {
    static constexpr const char* key = "Murecho";
    addFont(key, "Murecho Medium", embeddedFontData(), 10, 4096);
    if (Font* font = findFont(key)) {
        fontSystem().defaultFont = font;
        fontSystem().defaultFontName = key;
    }
}

bool hasDefaultFont() { return fontSystem().defaultFont != nullptr; }

Font& defaultFont() {
    Font* font = fontSystem().defaultFont;
    if (font == nullptr) throw EngineError("There is no default font");
    return *font;
}

const std::string& defaultFontName() { return fontSystem().defaultFontName; }

std::span<const std::uint8_t> embeddedFontData() { return {omDefaultFontData, omDefaultFontData_size}; }

void releaseFonts() {
    FontSystem& system = fontSystem();
    system.defaultFont = nullptr;
    system.defaultFontName.clear();
    system.fonts.clear();
    system.drawing.reset();
    system.library.reset();
}

}  // namespace engine
