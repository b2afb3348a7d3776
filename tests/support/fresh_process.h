#pragma once
// Test tooling: runs one case of the running test program in a fresh process
// of its own, for what only a new process shows (a run that must repeat bit
// for bit after start-up, environment read once per process).

#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

extern char** environ;

namespace VantaHollow::Testing {

// Runs the case named testName ("Suite.Case") of this program with the
// current environment, less the entries starting with dropPrefix (when not
// empty), plus assignments ("NAME=value"). True when it ran and exited 0.
inline bool RunOwnCaseInFreshProcess(const std::string& testName, std::vector<std::string> assignments,
                                     std::string_view dropPrefix = {}) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=" + testName;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (dropPrefix.empty() || !std::string_view(*e).starts_with(dropPrefix)) env.push_back(*e);
    for (std::string& a : assignments) env.push_back(a.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole file, or empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace VantaHollow::Testing
