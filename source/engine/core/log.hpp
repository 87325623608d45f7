// The one log of the program. Info and warning lines go to standard output,
// error and fatal lines to standard error, each as "[tag] level: message";
// a copy goes to a log file when that is enabled (the game leaves it off).
// Also the engine's fatal end: one last line, then the process stops.
// Depends on platform's text formatting and files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/format.hpp"

namespace engine {

enum class LogLevel { info, warning, error, fatal };

class Logger {
  public:
    Logger(std::filesystem::path path, bool logToFile);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The message is the format with each "%s" filled by the next argument.
    template <class... Args>
    void info(std::string_view tag, std::string_view format, const Args&... arguments) {
        write(LogLevel::info, tag, platform::format(format, arguments...));
    }
    template <class... Args>
    void warning(std::string_view tag, std::string_view format, const Args&... arguments) {
        write(LogLevel::warning, tag, platform::format(format, arguments...));
    }
    template <class... Args>
    void error(std::string_view tag, std::string_view format, const Args&... arguments) {
        write(LogLevel::error, tag, platform::format(format, arguments...));
    }
    // Only writes the line; logFatalAndExit also ends the process.
    template <class... Args>
    void fatal(std::string_view tag, std::string_view format, const Args&... arguments) {
        write(LogLevel::fatal, tag, platform::format(format, arguments...));
    }

    void write(LogLevel level, std::string_view tag, std::string_view message);

    const std::filesystem::path& path() const noexcept { return path_; }
    bool logsToFile() const noexcept { return logToFile_; }

  private:
    void openFile();

    std::filesystem::path path_;
    bool logToFile_;
    struct Closer {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

// The process-wide logger. `logger()` creates the game's default one
// ("applog.log", not written) when none exists yet.
Logger& logger();
[[nodiscard]] bool hasLogger();
void createLogger(std::filesystem::path path, bool logToFile);
void destroyLogger();

// Writes the message at level fatal through the process logger and ends the
// process at once with status -1: nothing is unwound, thrown or cleaned up;
// only the standard streams are flushed.
[[noreturn]] void logFatalAndExit(std::string_view tag, std::string_view message);

// The text of one line as it is written, without the line end.
[[nodiscard]] std::string formatLogLine(LogLevel level, std::string_view tag, std::string_view message);

}  // namespace engine
