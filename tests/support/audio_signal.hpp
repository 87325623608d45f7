// The audio fixtures and measures of a signal (a decoded stream or a mix
// read back from OpenAL): tone amplitude, level, peak and frequency.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>
#include <vector>

#include "platform/file.hpp"

namespace testing_support {

constexpr int mixRate = 44100;

inline platform::Bytes audioFixture(const char* name) {
    return platform::readFile(std::filesystem::path(OM_TEST_FIXTURES) / "audio" / name);
}

// One channel of an interleaved signal.
inline std::vector<float> channelOf(std::span<const float> interleaved, int channels, int channel) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels)) {
        out.push_back(interleaved[i]);
    }
    return out;
}

// The amplitude of the sine at the frequency within the signal (Goertzel).
inline double toneAmplitude(std::span<const float> signal, double frequency, int rate = mixRate) {
    if (signal.empty()) return 0;
    const double omega = 2 * std::numbers::pi * frequency / rate;
    double previous = 0;
    double beforePrevious = 0;
    for (const float sample : signal) {
        const double current = sample + 2 * std::cos(omega) * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double real = previous - beforePrevious * std::cos(omega);
    const double imaginary = beforePrevious * std::sin(omega);
    return 2 * std::sqrt(real * real + imaginary * imaginary) / static_cast<double>(signal.size());
}

inline double rms(std::span<const float> signal) {
    if (signal.empty()) return 0;
    double sum = 0;
    for (const float sample : signal) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

inline float peak(std::span<const float> signal) {
    float largest = 0;
    for (const float sample : signal) largest = std::max(largest, std::abs(sample));
    return largest;
}

// The signal's frequency from its rising zero crossings.
inline double crossingFrequency(std::span<const float> signal, int rate = mixRate) {
    int crossings = 0;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) ++crossings;
    }
    return crossings * static_cast<double>(rate) / static_cast<double>(signal.size());
}

// The first window of `window` samples, from `from` on, whose level falls
// below `level`; signal.size() when there is none.
inline std::size_t firstQuietWindow(std::span<const float> signal, std::size_t window, double level,
                                    std::size_t from = 0) {
    for (std::size_t start = from; start + window <= signal.size(); start += window) {
        if (rms(signal.subspan(start, window)) < level) return start;
    }
    return signal.size();
}

}  // namespace testing_support
