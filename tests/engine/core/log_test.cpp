/*
 * Runs the logger with both output streams captured and compares the exact text, then reads back
 * the file it can also write. Most tests build a logger of their own; the last two use the one
 * shared by the process and destroy it first, so that nothing set up earlier shows through. Tests
 * that look for a file work in a directory they empty beforehand and remove at the end.
 */
#include "engine/core/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/error.hpp"
#include "support/capture.hpp"
#include "support/death.hpp"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing log shows up as a mismatch and
// not as an exception.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path freshDirectory(const char* name) {
    // The process id keeps test runs at the same time apart, and clearing the directory drops what
    // an earlier process with the same id may have left.
    const fs::path dir =
        fs::temp_directory_path() / (std::string("om_log_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Logger, EachLevelGoesToItsStreamInTheLineFormat) {
    engine::Logger logger("unused.log", false);
    struct Case {
        engine::LogLevel level;
        const char* line;
        bool toStderr;
    };
    // Writing at the fatal level returns like the others; ending the process is left to
    // logFatalAndExit.
    const Case cases[] = {
        {engine::LogLevel::info, "[Engine] info: SDL2 initialized...\n", false},
        {engine::LogLevel::warning, "[Engine] warning: SDL2 initialized...\n", false},
        {engine::LogLevel::error, "[Engine] error: SDL2 initialized...\n", true},
        {engine::LogLevel::fatal, "[Engine] fatal: SDL2 initialized...\n", true},
    };
    for (const Case& c : cases) {
        const support::Captured captured =
            support::captureOutput([&] { logger.write(c.level, "Engine", "SDL2 initialized..."); });
        EXPECT_EQ(c.toStderr ? captured.err : captured.out, c.line);
        // The other stream has to stay empty, which rules out a line written to both.
        EXPECT_EQ(c.toStderr ? captured.out : captured.err, "");
    }
}

TEST(Logger, FillsEachPercentSWithTheNextArgument) {
    engine::Logger logger("unused.log", false);
    const support::Captured captured = support::captureOutput([&] {
        // The single dot fills the placeholder and the three dots of the text follow it, hence
        // four in the output.
        logger.info("PAK", "Scanning %s...", ".");
        logger.info("Engine", "Loaded %s content packages...", std::size_t{2});
        logger.warning("Test", "%s and %s of %s", 1.5, -3, std::string("text"));
        // One argument for two placeholders fills the first and leaves the second as it stands.
        logger.info("Test", "too few: %s %s", 7);
    });
    EXPECT_EQ(captured.out,
              "[PAK] info: Scanning ....\n"
              "[Engine] info: Loaded 2 content packages...\n"
              "[Test] warning: 1.5 and -3 of text\n"
              "[Test] info: too few: 7 %s\n");
}

TEST(Logger, TextWithPercentSignsIsWrittenUnchanged) {
    engine::Logger logger("unused.log", false);
    const support::Captured captured = support::captureOutput([&] {
        logger.error("Runtime", "100% done, %d %s %n");
        // An argument is not scanned once it is filled in, so the placeholder inside it survives.
        logger.info("Runtime", "%s", "50% of %s");
    });
    EXPECT_EQ(captured.err, "[Runtime] error: 100% done, %d %s %n\n");
    EXPECT_EQ(captured.out, "[Runtime] info: 50% of %s\n");
}

TEST(Logger, FileCopyAppendsEveryLine) {
    const fs::path dir = freshDirectory("append");
    const fs::path file = dir / "applog.log";
    {
        // The inner scope closes this stream, so its text is in the file before the logger opens
        // it.
        std::ofstream existing(file);
        existing << "earlier\n";
    }
    {
        engine::Logger logger(file, true);
        // The captured text is dropped; capturing only keeps these lines out of the test's own
        // output.
        support::captureOutput([&] {
            logger.info("A", "first");
            logger.error("B", "second");
        });
        // Flushed at once: complete before the logger goes away.
        EXPECT_EQ(readText(file), "earlier\n[A] info: first\n[B] error: second\n");
    }
    fs::remove_all(dir);
}

TEST(Logger, WithoutTheFileCopyNoFileIsCreated) {
    const fs::path dir = freshDirectory("nofile");
    const fs::path file = dir / "applog.log";
    {
        engine::Logger logger(file, false);
        support::captureOutput([&] { logger.info("A", "line"); });
    }
    EXPECT_FALSE(fs::exists(file));
    fs::remove_all(dir);
}

TEST(Logger, AnUnopenableFileIsAnError) {
    // Opening a file for writing creates no directories, so the missing parent makes it fail, and
    // the constructor reports that.
    EXPECT_THROW(engine::Logger("/nonexistent-dir/applog.log", true), engine::EngineError);
}

// Ending the process flushes no file, so the line must already be in the log
// file and on standard error when it does.
TEST(Logger, TheFatalEndWritesItsLineEverywhereThenExitsWithMinusOne) {
    // In the build's test directory: a death test on Windows re-runs this
    // body in a new process, which must find the same file.
    const fs::path dir = fs::current_path() / "log_fatal_end";
    const fs::path file = dir / "applog.log";
    const std::string line = "[Engine::Shader] fatal: 0:1(2): error: 50% of %s\n";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The child first drops any logger the process already has, so that the one with the file copy
    // is in use when the fatal line is written.
    EXPECT_EXIT(
        {
            engine::destroyLogger();
            engine::createLogger(file, true);
            engine::logFatalAndExit("Engine::Shader", "0:1(2): error: 50% of %s");
        },
        testing_support::exitedWithMinusOne(), testing::HasSubstr(line));
    // Equality, not a search, shows that the file holds the line once and with its percent sign
    // and placeholder unchanged.
    EXPECT_EQ(readText(file), line);
    fs::remove_all(dir);
}

TEST(Logger, ProcessLoggerIsTheGamesDefault) {
    engine::destroyLogger();
    EXPECT_FALSE(engine::hasLogger());
    // With no logger present the first call creates one, and later calls return that same object.
    engine::Logger& logger = engine::logger();
    EXPECT_EQ(logger.path(), "applog.log");
    EXPECT_FALSE(logger.logsToFile());
    EXPECT_EQ(&engine::logger(), &logger);
    engine::destroyLogger();
}

}  // namespace
