#pragma once
// Process-wide text log. Lines go to the log file when one is open, otherwise
// to stdout (errors to stderr). Every line is flushed at once so the log
// survives a crash. Safe to call from any thread: a line and its flush are
// written under one lock, so lines of two threads never interleave.

#include <cstdarg>
#include <cstdio>

// Closes the open log file, if any; then, when path is not null, opens it for
// writing (created or truncated). A failed open leaves no log file open.
void VYR_SetLogFile(const char* path);

// printf-style; the line end is appended here, callers pass none.
void VYR_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As VYR_Log, prefixed with "[ERROR] "; goes to stderr without a log file.
void VYR_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

void VYR_LogV(const char* format, va_list args);
void VYR_LogErrorV(const char* format, va_list args);

namespace vh::platform {
// Where lines go while no log file is open; tests point these at temporary
// streams. Null restores stdout / stderr.
void SetLogConsoleStreams(std::FILE* out, std::FILE* err);
// True while a log file is open.
bool LogFileOpen();
}  // namespace vh::platform
