// What a test program needs besides the processor, as its source declares
// it on a line of its own:
//
//     OM_TEST_NEEDS(gl, threads);
//
//   gl       a window with an OpenGL context (SDL's video subsystem)
//   audio    OpenAL, mixing through a loopback or the null device
//   display  a display server
//   threads  a thread started by the program's own code (std::thread)
//
// om_test reads the line to label the program's cases and to pick the
// programs of the thread-sanitizer build; the program checks when it ends
// that it used nothing it did not declare (needs.cpp). A source without the
// line needs nothing. Depends on nothing else.
#pragma once

#include <array>
#include <iosfwd>
#include <string_view>

namespace testing_support {

enum class Need : unsigned { gl, audio, display, threads };
inline constexpr std::array<std::string_view, 4> needNames{"gl", "audio", "display", "threads"};

class Needs {
  public:
    constexpr bool has(Need need) const { return (bits_ & bit(need)) != 0; }
    constexpr void add(Need need) { bits_ |= bit(need); }
    // Whether every need of this set is one of `other`.
    constexpr bool within(Needs other) const { return (bits_ & ~other.bits_) == 0; }

  private:
    static constexpr unsigned bit(Need need) { return 1u << static_cast<unsigned>(need); }
    unsigned bits_ = 0;
};

// The needs a comma-separated list names; other words count for nothing.
constexpr Needs needsNamed(std::string_view list) {
    Needs needs;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view word = list.substr(0, comma);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        for (std::size_t need = 0; need < needNames.size(); ++need) {
            if (word == needNames[need]) needs.add(static_cast<Need>(need));
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return needs;
}

// The program's needs as om_test read them from its sources
// (declared_needs.cpp, built into each program).
extern const Needs declaredNeeds;

// What the program has used so far that needs declaring, as far as the
// process shows it.
Needs usedNeeds();

// Names on `out` each need the program used beyond `declared`; true when
// there is none.
bool usedOnlyDeclaredNeeds(Needs declared, std::string_view program, std::ostream& out);

}  // namespace testing_support

// OM_TEST_NEEDS_READ is what om_test read from the program's sources.
#define OM_TEST_NEEDS(...)                                                                   \
    static_assert(::testing_support::needsNamed(#__VA_ARGS__)                                \
                      .within(::testing_support::needsNamed(OM_TEST_NEEDS_READ)),            \
                  "the build did not read this declaration: OM_TEST_NEEDS(...) goes on one " \
                  "line of its own")
