// An X server of the test's own, for tests that need input to arrive the way
// it does from a user: SDL's x11 driver reads it, and xdotool presses keys on
// it. Xvfb picks a free display itself, so tests can run side by side.
// POSIX only: a Windows program under Wine cannot start either.
#pragma once

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

// Starts a program found on the search path with the arguments given; its
// process id. `closeInChild`, when given, is a descriptor the child must not
// inherit (the parent's end of a pipe).
inline pid_t startProgram(const std::vector<std::string>& arguments, int closeInChild = -1) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    pid_t child = -1;
    const int failure = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        throw std::runtime_error(arguments[0] +
                                 " could not be started (is it installed? see tools/setup.sh)");
    }
    return child;
}

// Runs a program to its end; throws unless it exits with status 0.
inline void runProgram(const std::vector<std::string>& arguments) {
    const pid_t child = startProgram(arguments);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
        throw std::runtime_error("\"" + command + "\" failed");
    }
}

class XServer {
  public:
    // Waits until the server accepts clients; throws when it does not start.
    XServer() {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("no pipe for Xvfb's display number");
        try {
            pid_ = startProgram({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "640x480x24",
                                 "-nolisten", "tcp", "-noreset"},
                                ready[0]);
        } catch (...) {
            close(ready[0]);
            close(ready[1]);
            throw;
        }
        close(ready[1]);
        // Xvfb writes its display number once it listens; a loaded machine
        // may take a while to get there.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{ready[0], POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) continue;
            if (read(ready[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(ready[0]);
        if (number.empty() || c != '\n') {
            stop();
            throw std::runtime_error("Xvfb did not start (its messages are above)");
        }
        display_ = ":" + number;
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The value for DISPLAY.
    const std::string& display() const { return display_; }

  private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testing_support

#endif
