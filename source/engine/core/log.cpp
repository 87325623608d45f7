/*
 * Builds each log line as one string, writes it to a standard stream and then, if enabled, to a
 * file. One process-wide logger is shared: the first call of logger() or createLogger makes it,
 * and later createLogger calls change nothing until destroyLogger. A failed open or write becomes
 * an EngineError, so a plain logging call can throw.
 */
#include "engine/core/log.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/core/error.hpp"
#include "platform/file.hpp"

namespace engine {

namespace {

std::unique_ptr<Logger> processLogger;

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "info";
        case LogLevel::warning: return "warning";
        case LogLevel::error: return "error";
        case LogLevel::fatal: return "fatal";
    }
    // Reached only by a value outside the enumerators, such as one made with a cast.
    return "info";
}

void writeLine(std::FILE* stream, const std::string& line, const char* streamName) {
    // The flush belongs to the test because a buffered stream may report a failed write, such as
    // on a full disk, only then.
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                         std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
    if (!written) throw EngineError(std::string("Cannot write the log line to ") + streamName);
}

}  // namespace

std::string formatLogLine(LogLevel level, std::string_view tag, std::string_view message) {
    std::string line;
    // The 12 is the most the fixed parts need: 5 for the brackets, colon and spaces, and 7 for
    // "warning", the longest level name.
    line.reserve(tag.size() + message.size() + 12);
    line += '[';
    line += tag;
    line += "] ";
    line += levelName(level);
    line += ": ";
    line += message;
    return line;
}

Logger::Logger(std::filesystem::path path, bool logToFile) : path_(std::move(path)), logToFile_(logToFile) {
    if (logToFile_) openFile();
}

Logger::~Logger() = default;

void Logger::openFile() {
    // Append mode keeps the lines the file already holds.
    file_.reset(platform::openCFile(path_, "a"));
    if (!file_) {
        throw EngineError("Cannot open the log file '" + platform::utf8Text(path_) +
                          "': " + std::strerror(errno));
    }
}

void Logger::write(LogLevel level, std::string_view tag, std::string_view message) {
    const std::string line = formatLogLine(level, tag, message);
    const bool toError = level == LogLevel::error || level == LogLevel::fatal;
    writeLine(toError ? stderr : stdout, line, toError ? "standard error" : "standard output");
    if (logToFile_) {
        if (!file_) openFile();
        writeLine(file_.get(), line, "the log file");
    }
}

Logger& logger() {
    if (!processLogger) processLogger = std::make_unique<Logger>("applog.log", false);
    return *processLogger;
}

bool hasLogger() { return processLogger != nullptr; }

void createLogger(std::filesystem::path path, bool logToFile) {
    if (!processLogger) processLogger = std::make_unique<Logger>(std::move(path), logToFile);
}

void destroyLogger() { processLogger.reset(); }

void logFatalAndExit(std::string_view tag, std::string_view message) {
    logger().write(LogLevel::fatal, tag, message);
    // std::_Exit need not flush open streams, so lines still buffered could be lost without these
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(-1);
}

}  // namespace engine
