#pragma once
// Shared by the tests that start the real executable: waiting for the engine
// process with a deadline, and reading its log as lines.

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>

namespace vh::test {

// A settings file that opens a small window, so runs stay quick.
inline constexpr const char* kSmallWindow = R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240})";

// The exit status of pid, or -1 when it did not exit within the limit (a
// minute unless told; it is killed then).
inline int WaitForExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace vh::test
