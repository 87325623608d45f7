// Runs a piece of a test in a forked child, for what the test process itself
// must not do (give up root, limit its address space), and hands back the
// text the child's body returns. POSIX only: there is no fork on Windows.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace support {

inline std::string runInChild(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "cannot make a pipe";
    const pid_t child = fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        close(pipeEnds[0]);
        std::string outcome;
        try {
            outcome = body();
        } catch (const std::exception& error) {
            outcome = std::string("escaped: ") + error.what();
        }
        const bool written = write(pipeEnds[1], outcome.data(), outcome.size()) >= 0;
        _exit(written ? 0 : 2);
    }
    close(pipeEnds[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return outcome;
}

}  // namespace support

#endif
