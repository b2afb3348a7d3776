// The `fs` module. File-system failures come back as false or Nil; only
// argument shapes, bad byte arrays and a failing directory walk throw.
//
// Sections: argument checks; whole-file writes; the functions in
// registration order; the registration table.

#include "script/stdlib/fs_module.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "core/file_io.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"

namespace BrackwenScript::Script::Stdlib {

namespace Fs {

namespace {

namespace stdfs = std::filesystem;

// ---- argument checks -------------------------------------------------------

// Paths and texts are taken as given: a reference to a String is no String.
void checkStrings(const Args& args, std::size_t count, std::string_view name, std::string_view params) {
    const ArgReader reader(args, name, params);
    reader.expectCount(count);
    for (const Value& v : args) {
        if (!isLive(v, ValueKind::String)) {
            reader.shapeError();
        }
    }
}

const std::string& pathArg(const Args& args, std::string_view name) {
    checkStrings(args, 1, name, "(String)");
    return args[0].asString();
}

// The platform takes a path up to its first zero byte; a path holding one
// would silently name a different file.
bool usablePath(const std::string& path) noexcept { return path.find('\0') == std::string::npos; }

// ---- whole-file writes ---------------------------------------------------------

// True only when every byte reached the file and it was flushed and closed
// without error: a full disk often shows only at the flush or the close.
bool writeWholeFile(const std::string& path, std::string_view data, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

Value writeOrAppend(const Args& args, std::string_view name, const char* mode) {
    checkStrings(args, 2, name, "(String, String)");
    const std::string& path = args[0].asString();
    if (!usablePath(path)) {
        return Value::fromBool(false);
    }
    return Value::fromBool(writeWholeFile(path, args[1].asString(), mode));
}

stdfs::file_status statusOf(const std::string& path) {
    std::error_code ec;
    return usablePath(path) ? stdfs::status(path, ec) : stdfs::file_status(stdfs::file_type::not_found);
}

// A name beside `to` that nothing uses yet, made by copying `from` there.
std::optional<std::string> copyBeside(const std::string& from, const std::string& to, bool symlink) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = to + ".vhmove-" + std::to_string(attempt);
        std::error_code ec;
        if (stdfs::exists(stdfs::symlink_status(temp, ec))) {
            continue;
        }
        if (symlink) {
            stdfs::copy_symlink(from, temp, ec);
        } else {
            stdfs::copy_file(from, temp, stdfs::copy_options::none, ec);
        }
        if (!ec) {
            return temp;
        }
        std::error_code ignored;
        stdfs::remove(temp, ignored);
        if (ec != std::errc::file_exists) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string parentForCreate(std::string_view path) {
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string_view::npos) {
        return {};
    }
    std::string_view parent = path.substr(0, last);
    while (!parent.empty() && (parent.back() == '/' || parent.back() == '\\')) {
        parent.remove_suffix(1);
    }
    return std::string(parent);
}

bool moveByCopy(const std::string& from, const std::string& to) {
    std::error_code ec;
    const stdfs::file_status source = stdfs::symlink_status(from, ec);
    if (ec) {
        return false;
    }
    if (stdfs::is_directory(source)) {
        // A directory tree is copied into a fresh destination only: merging
        // into an existing one could overwrite files the script never named.
        std::error_code probe;
        if (stdfs::symlink_status(to, probe).type() != stdfs::file_type::not_found) {
            return false;
        }
        stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
        if (ec) {
            std::error_code ignored;
            stdfs::remove_all(to, ignored);
            return false;
        }
        stdfs::remove_all(from, ec);
        // A source that could not be deleted completely stays beside its copy.
        return !ec;
    }
    const bool symlink = stdfs::is_symlink(source);
    if (!symlink && !stdfs::is_regular_file(source)) {
        return false;
    }
    // Copy beside the destination first and rename over it (one file system),
    // so an old destination is never left truncated by a failed copy.
    const std::optional<std::string> temp = copyBeside(from, to, symlink);
    if (!temp) {
        return false;
    }
    stdfs::rename(*temp, to, ec);
    if (ec) {
        std::error_code ignored;
        stdfs::remove(*temp, ignored);
        return false;
    }
    stdfs::remove(from, ec);
    return !ec;
}

// ---- the functions ----------------------------------------------------------------

Value exists(const Args& args) { return Value::fromBool(stdfs::exists(statusOf(pathArg(args, "fs.exists")))); }

Value isFile(const Args& args) { return Value::fromBool(stdfs::is_regular_file(statusOf(pathArg(args, "fs.isFile")))); }

Value isDir(const Args& args) { return Value::fromBool(stdfs::is_directory(statusOf(pathArg(args, "fs.isDir")))); }

Value createDir(const Args& args) {
    const std::string& path = pathArg(args, "fs.createDir");
    if (!usablePath(path)) {
        return Value::fromBool(false);
    }
    std::error_code ec;
    const bool created = stdfs::create_directories(path, ec);
    if (ec) {
        return Value::fromBool(false);
    }
    return Value::fromBool(created || stdfs::exists(statusOf(path)));
}

Value remove(const Args& args) {
    const std::string& path = pathArg(args, "fs.remove");
    if (!usablePath(path)) {
        return Value::fromBool(false);
    }
    std::error_code ec;
    const bool removed = stdfs::remove(path, ec);
    return Value::fromBool(removed && !ec);
}

Value listDir(const Args& args) {
    const std::string& path = pathArg(args, "fs.listDir");
    if (!stdfs::is_directory(statusOf(path))) {
        return Value();
    }
    std::vector<Value> names;
    std::error_code ec;
    stdfs::directory_iterator it(path, ec);
    if (ec) {
        return makeArrayValue(Runtime::ArrayElements());
    }
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        names.push_back(Value::fromString(it->path().filename().string()));
    }
    if (ec) {
        // Scripts see the same beginning on every platform; the library's own
        // wording differs.
        throw std::runtime_error("directory_iterator::operator++: " + ec.message() + " [" + path + "]");
    }
    return makeArrayValue(std::move(names));
}

Value fileSize(const Args& args) {
    const std::string& path = pathArg(args, "fs.fileSize");
    struct stat info {};
    // The size the platform reports for whatever the path names (a directory
    // included), following links.
    if (!usablePath(path) || ::stat(path.c_str(), &info) != 0) {
        return Value();
    }
    return Value::fromInt(static_cast<std::int64_t>(info.st_size));
}

Value copy(const Args& args) {
    checkStrings(args, 2, "fs.copy", "(String, String)");
    const std::string& from = args[0].asString();
    const std::string& to = args[1].asString();
    if (!usablePath(from) || !usablePath(to)) {
        return Value::fromBool(false);
    }
    std::error_code ec;
    const bool copied = stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, ec);
    return Value::fromBool(copied && !ec);
}

Value move(const Args& args) {
    checkStrings(args, 2, "fs.move", "(String, String)");
    const std::string& from = args[0].asString();
    const std::string& to = args[1].asString();
    if (!usablePath(from) || !usablePath(to)) {
        return Value::fromBool(false);
    }
    std::error_code ec;
    stdfs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        return Value::fromBool(moveByCopy(from, to));
    }
    return Value::fromBool(!ec);
}

Value writeText(const Args& args) { return writeOrAppend(args, "fs.writeText", "wb"); }

Value appendText(const Args& args) { return writeOrAppend(args, "fs.appendText", "ab"); }

Value readText(const Args& args) {
    // Any file read to its end, devices and pipes too; Nil when it cannot be
    // opened or read (a folder, a path holding a zero byte).
    std::optional<std::string> data = vh::core::ReadFileText(pathArg(args, "fs.readText"));
    return data ? Value::fromString(std::move(*data)) : Value();
}

Value writeBytes(const Args& args) {
    const ArgReader reader(args, "fs.writeBytes", "(String, Array<Byte>)");
    reader.expectCount(2);
    if (!isLive(args[0], ValueKind::String) || !args[1].is(ValueKind::Array)) {
        reader.shapeError();
    }
    if (args[1].hasNullReference()) {
        throw std::runtime_error("fs.writeBytes expected non-null Array bytes");
    }
    // Every element is checked before anything on disk changes, so a bad
    // element never costs the script the file it meant to replace.
    const auto& elements = args[1].asArray()->values();
    std::string bytes;
    bytes.reserve(elements.size());
    for (const Value& element : elements) {
        const Value& v = resolveRef(element);
        if (!v.is(ValueKind::Int)) {
            throw std::runtime_error("fs.writeBytes expected Array<Byte>");
        }
        // Compared unsigned, so negative values are out of range as well.
        if (static_cast<std::uint64_t>(v.asInt()) > 255) {
            throw std::runtime_error("fs.writeBytes expected bytes in range 0..255");
        }
        bytes.push_back(static_cast<char>(v.asInt()));
    }
    const std::string& path = args[0].asString();
    if (!usablePath(path)) {
        return Value::fromBool(false);
    }
    const std::string parent = parentForCreate(path);
    if (!parent.empty()) {
        std::error_code ec;
        stdfs::create_directories(parent, ec);
        if (ec) {
            return Value::fromBool(false);
        }
    }
    return Value::fromBool(writeWholeFile(path, bytes, "wb"));
}

Value readBytes(const Args& args) {
    const std::optional<std::string> data = vh::core::ReadFileText(pathArg(args, "fs.readBytes"));
    if (!data) {
        return Value();
    }
    std::vector<Value> bytes;
    bytes.reserve(data->size());
    for (const char c : *data) {
        bytes.push_back(Value::fromInt(static_cast<unsigned char>(c)));
    }
    return makeArrayValue(std::move(bytes));
}

}  // namespace Fs

// ---- registration -----------------------------------------------------------------

namespace {

constexpr std::array<StdlibFunction, 14> kFsTable = {
    plainFn("exists", 1, Fs::exists),
    plainFn("isFile", 1, Fs::isFile),
    plainFn("isDir", 1, Fs::isDir),
    plainFn("createDir", 1, Fs::createDir),
    plainFn("remove", 1, Fs::remove),
    plainFn("listDir", 1, Fs::listDir),
    plainFn("fileSize", 1, Fs::fileSize),
    plainFn("copy", 2, Fs::copy),
    plainFn("move", 2, Fs::move),
    plainFn("writeText", 2, Fs::writeText),
    plainFn("appendText", 2, Fs::appendText),
    plainFn("readText", 1, Fs::readText),
    plainFn("writeBytes", 2, Fs::writeBytes),
    plainFn("readBytes", 1, Fs::readBytes),
};

static_assert(ModuleTableChecks::countVmAware(kFsTable) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("fs", kFsTable));

}  // namespace

bool registerStdlibVM_fs(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "fs", kFsTable); }

}  // namespace BrackwenScript::Script::Stdlib
