/*
 * Formats every line under one mutex and sends it to the open log file, or else to a console
 * stream. The printf-style functions pack their arguments into a va_list and go through the V
 * variants to a single writer. That writer picks its stream afresh for each line, so a change of
 * file or console stream applies from the next line on.
 */
#include "core/log.h"

#include <mutex>

namespace {

// Built on the first call, so code that logs while another source file's statics are being
// initialised still finds a constructed mutex.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

std::FILE* gLogFile = nullptr;
std::FILE* gConsoleOut = nullptr;  // null: stdout
std::FILE* gConsoleErr = nullptr;  // null: stderr

void WriteLine(bool isError, const char* format, va_list args) {
    std::lock_guard lock(LogMutex());
    std::FILE* target = gLogFile;
    if (!target) {
        if (isError)
            target = gConsoleErr ? gConsoleErr : stderr;
        else
            target = gConsoleOut ? gConsoleOut : stdout;
    }
    // Write errors are ignored: the log has nowhere to report its own failure.
    if (isError) std::fputs("[ERROR] ", target);
    std::vfprintf(target, format, args);
    std::fputc('\n', target);
    if (gLogFile) std::fflush(gLogFile);
}

}  // namespace

void VYR_SetLogFile(const char* path) {
    std::lock_guard lock(LogMutex());
    if (gLogFile) {
        std::fclose(gLogFile);
        gLogFile = nullptr;
    }
    // A failed fopen gives null, which sends later lines to the console streams.
    if (path) gLogFile = std::fopen(path, "w");
}

// A null format becomes an empty string, so it logs a blank line.
void VYR_LogV(const char* format, va_list args) { WriteLine(false, format ? format : "", args); }

void VYR_LogErrorV(const char* format, va_list args) { WriteLine(true, format ? format : "", args); }

void VYR_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VYR_LogV(format, args);
    va_end(args);
}

void VYR_LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VYR_LogErrorV(format, args);
    va_end(args);
}

namespace vh::platform {

void SetLogConsoleStreams(std::FILE* out, std::FILE* err) {
    std::lock_guard lock(LogMutex());
    gConsoleOut = out;
    gConsoleErr = err;
}

bool LogFileOpen() {
    std::lock_guard lock(LogMutex());
    return gLogFile != nullptr;
}

}  // namespace vh::platform
