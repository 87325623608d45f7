// Fonts: drawing glyphs from a warm cache, and caching glyphs the first time
// against what FreeType alone spends rendering them: printable ASCII at 14,
// 20, 28 and 40 pixels in the default font and in DejaVu Sans and Serif Bold
// (fonts-dejavu, when installed), kana and kanji in the default font. Runs
// on a real window (SDL's off-screen driver unless SDL_VIDEODRIVER says
// otherwise).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "engine/render/texture/font.hpp"
#include "paired.hpp"
#include "platform/file.hpp"
#include "platform/freetype.hpp"
#include "window.hpp"

namespace {

// The benchmarks share one text of distinct characters, built from what the default font contains.
// Drawing is timed on the default font after a first pass has cached its glyphs, with or without
// the flush; caching is timed on a new font in every pass, next to plain FreeType calls for the
// same glyphs. All of them need the current GL context, the FreeType library and the default font
// that openWindowWithFonts sets up, so main calls it before running any.
constexpr int glyphSize = 20;
constexpr std::size_t distinctGlyphs = 2000;

// Kana, then the kanji the default font has, 2,000 code points in all.
std::u32string kanaAndKanji() {
    FT_Face face = nullptr;
    const std::span<const std::uint8_t> data = engine::embeddedFontData();
    platform::ft().FT_New_Memory_Face(engine::freeTypeLibrary(), data.data(),
                                      static_cast<FT_Long>(data.size()), 0, &face);
    const engine::FreeTypeFace owner(face);
    platform::ft().FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    std::u32string text;
    const auto take = [&](char32_t first, char32_t last) {
        // Index 0 means the font lacks the character, so it is skipped. The size test stops every
        // range once 2,000 are collected.
        for (char32_t c = first; c <= last && text.size() < distinctGlyphs; ++c) {
            if (platform::ft().FT_Get_Char_Index(face, c) != 0) text.push_back(c);
        }
    };
    // The two kana ranges span 86 and 90 code points, so a font with all of them leaves 1,824
    // places for kanji.
    take(0x3041, 0x3096);
    take(0x30A1, 0x30FA);
    take(0x4E00, 0x9FFF);
    return text;
}

const std::u32string& benchmarkText() {
    // Built on the first call, which must come after FreeType is loaded; later calls cost nothing
    // and stay out of the timing.
    static const std::u32string text = kanaAndKanji();
    return text;
}

void drawWarm(benchmark::State& state, bool flushEachPass) {
    engine::Font& font = engine::defaultFont();
    font.setSize(glyphSize);
    const std::u32string text = benchmarkText().substr(0, 1000);
    // Caches the glyphs and empties the batch before the clock starts.
    font.draw(text, omath::vec2(0, 0), omath::vec4(1, 1, 1, 1));
    font.flush();
    for (auto _ : state) {
        font.draw(text, omath::vec2(0, 0), omath::vec4(1, 1, 1, 1));
        if (flushEachPass) {
            // Flushes before the next pass would overfill the batch. If maxQuads were 4,096, that
            // would be after the fourth pass: 4,000 + 1,000 is too many.
            font.flush();
        } else if (font.pendingQuads() + text.size() > engine::Font::maxQuads) {
            state.PauseTiming();
            font.flush();
            state.ResumeTiming();
        }
    }
    // Quads left over from the last passes must not carry into the next benchmark.
    font.flush();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Appending quads only; the flushes are not timed.
void BM_DrawGlyphWarmCache(benchmark::State& state) { drawWarm(state, false); }
BENCHMARK(BM_DrawGlyphWarmCache)->Unit(benchmark::kMicrosecond);

// 1,000 glyphs and the draw call that shows them.
void BM_DrawAndFlushWarmCache(benchmark::State& state) { drawWarm(state, true); }
BENCHMARK(BM_DrawAndFlushWarmCache)->Unit(benchmark::kMicrosecond);

// Printable ASCII, space to tilde.
std::u32string printableAscii() {
    std::u32string text;
    for (char32_t c = 0x20; c <= 0x7E; ++c) text.push_back(c);
    return text;
}

// A font to cache glyphs of: the embedded default font, or a file on the
// machine (skipped when it is missing).
struct FontSource {
    const char* name;
    const char* path;
};

const FontSource fontSources[] = {
    {"Embedded", nullptr},
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVuSerifBold", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"},
};

// Each pass opens a fresh bare face and a fresh font and times, side by
// side (see paired.hpp), for the same glyphs, the font's caching of them as
// one text run (look-up, render, pack, upload, until the driver is done
// with the upload) and the bare FT_Load_Glyph render calls. The face comes
// first: the font's blank glyph texture then passes through the caches
// after both were opened, as it would after either. The font is drawn once
// before either is timed: the driver releases the last pass's glyph
// texture at the next draw.
void cacheFirstTime(benchmark::State& state, std::span<const std::uint8_t> data, const std::u32string& text,
                    int size) {
    const platform::FreeTypeApi& ft = platform::ft();
    const platform::GlApi& gl = platform::gl();
    bench::Paired paired(state);
    for (auto _ : state) {
        FT_Face face = nullptr;
        ft.FT_New_Memory_Face(engine::freeTypeLibrary(), data.data(), static_cast<FT_Long>(data.size()), 0,
                              &face);
        const engine::FreeTypeFace bare(face);
        ft.FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        ft.FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(size), 0);
        std::vector<FT_UInt> indices;
        for (const char32_t c : text) indices.push_back(ft.FT_Get_Char_Index(face, c));

        const auto font = std::make_unique<engine::Font>("Bench", data, size, 4096);
        font->flush();
        gl.glFinish();

        paired.iteration(
            [&] {
                benchmark::DoNotOptimize(font->measure(text));
                gl.glFinish();
            },
            [&] {
                for (const FT_UInt index : indices) {
                    benchmark::DoNotOptimize(ft.FT_Load_Glyph(face, index, FT_LOAD_RENDER));
                }
            });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

std::span<const std::uint8_t> fontData(const FontSource& source) {
    if (source.path == nullptr) return engine::embeddedFontData();
    static std::map<std::string, platform::Bytes> files;
    platform::Bytes& file = files[source.path];
    if (file.empty()) file = platform::readFile(source.path);
    return file;
}

void registerAsciiCaching() {
    static const std::u32string text = printableAscii();
    for (const FontSource& source : fontSources) {
        if (source.path != nullptr && !std::filesystem::exists(source.path)) continue;
        for (const int size : {14, 20, 28, 40}) {
            const std::string name =
                std::string("CacheAsciiFirstTime/") + source.name + "/" + std::to_string(size);
            const auto body = [source, size](benchmark::State& state) {
                cacheFirstTime(state, fontData(source), text, size);
            };
            bench::withMinMax(benchmark::RegisterBenchmark(name.c_str(), body)
                                  ->UseManualTime()
                                  ->Unit(benchmark::kMicrosecond)
                                  ->MinTime(1.0));
        }
    }
}

// 2,000 kana and kanji at size 20.
void BM_CacheGlyphsFirstTime(benchmark::State& state) {
    cacheFirstTime(state, engine::embeddedFontData(), benchmarkText(), glyphSize);
}
BENCHMARK(BM_CacheGlyphsFirstTime)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    bench::keepHeapSteady();
    benchmark::Initialize(&argc, argv);
    registerAsciiCaching();
    if (!bench::openWindowWithFonts("Font benchmark", 640, 480)) {
        std::fprintf(stderr, "font_bench: no window with OpenGL and FreeType\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine::releaseFonts();
    engine::destroyMainWindow();
    return 0;
}
