#include "core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace vh::core {

namespace {

namespace fs = std::filesystem;

// Reads of a file whose size stat cannot tell start with this much room.
constexpr std::size_t kUnknownSizeChunk = 64 * 1024;

// The system takes a path up to its first zero byte.
bool UsablePath(const fs::path& path) { return path.native().find('\0') == std::string::npos; }

class FdOwner {
public:
    explicit FdOwner(int fd) : fd_(fd) {}
    ~FdOwner() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdOwner(const FdOwner&) = delete;
    FdOwner& operator=(const FdOwner&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

template <typename Buffer>
std::optional<Buffer> ReadWhole(const fs::path& path, FileReadOptions options) {
    if (!UsablePath(path)) return std::nullopt;
    // Non-blocking only so that opening a pipe does not wait for a writer; it is
    // refused below, and reads of regular files ignore the flag.
    const int flags = O_RDONLY | O_CLOEXEC | (options.regularFileOnly ? O_NONBLOCK : 0);
    int rawFd;
    do {
        rawFd = ::open(path.c_str(), flags);
    } while (rawFd < 0 && errno == EINTR);
    if (rawFd < 0) return std::nullopt;
    const FdOwner fd(rawFd);

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    const bool regular = S_ISREG(info.st_mode);
    if (options.regularFileOnly && !regular) return std::nullopt;

    try {
        Buffer bytes;
        // One byte past the stated size, so the read that finds the end needs no
        // second allocation.
        const bool sized = regular && info.st_size > 0;
        bytes.resize(sized ? static_cast<std::size_t>(info.st_size) + 1 : kUnknownSizeChunk);
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            used += static_cast<std::size_t>(got);
        }
        bytes.resize(used);
        if (!sized) bytes.shrink_to_fit();  // the guessed room may dwarf a short file
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// Bytes a file may take before its writes fail; negative: no limit.
std::atomic<long long> writeFailureAfter{-1};

// False on the first failed write, errno telling why.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    const long long limit = writeFailureAfter.load();
    std::size_t allowed = limit < 0 ? size : static_cast<std::size_t>(limit);
    while (size > 0) {
        if (allowed == 0) {
            errno = EIO;
            return false;
        }
        const ssize_t n = ::write(fd, data, std::min(size, allowed));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        allowed -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const fs::path& path, FileReadOptions options) {
    return ReadWhole<std::vector<std::uint8_t>>(path, options);
}

std::optional<std::string> ReadFileText(const fs::path& path, FileReadOptions options) {
    return ReadWhole<std::string>(path, options);
}

// Temporary names tried beside a target before giving up: "<target>.tmp",
// then "<target>.tmp1" and on.
constexpr int kTempNameAttempts = 100;

FileWriteResult WriteFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (!UsablePath(path)) return {.failure = WriteFailure::kCannotCreateTemp, .error = EINVAL};
    // The rename replaces what the path names: through a symbolic link, the
    // file it points to; and a file we could not open for writing stays as it is.
    std::string target = path.native();
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        auto resolved = fs::canonical(target, ec);
        if (!ec) target = resolved.string();
    }
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return {.failure = WriteFailure::kTargetReadOnly, .error = errno};

    // O_EXCL: a file of the user's that happens to bear the temporary name is
    // never truncated or renamed away; the next free name is taken instead.
    std::string tempPath = target + ".tmp";
    int fd = -1;
    for (int attempt = 1; attempt <= kTempNameAttempts; ++attempt) {
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
        tempPath = target + ".tmp" + std::to_string(attempt);
    }
    if (fd < 0) return {.failure = WriteFailure::kCannotCreateTemp, .error = errno};
    bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int writeErrno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeErrno = errno;
    }
    if (written && std::rename(tempPath.c_str(), target.c_str()) == 0) return {};
    if (written) writeErrno = errno;
    ::unlink(tempPath.c_str());
    return {.failure = WriteFailure::kCannotComplete, .error = writeErrno};
}

FileWriteResult WriteFileAtomic(const fs::path& path, std::string_view text) {
    return WriteFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SetWriteFailureAfterBytesForTests(std::optional<std::size_t> bytes) {
    writeFailureAfter.store(bytes ? static_cast<long long>(*bytes) : -1);
}

}  // namespace vh::core
