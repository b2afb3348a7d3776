#pragma once
// The `fs` module: whole-file reads and writes as text or byte arrays,
// directory listing, path tests, creating and removing entries, sizes, copy
// and move. A script is its game's own program, so paths are used exactly as
// given (relative ones against the working directory); there is no sandbox.
//
// Paths are never followed through references. A path holding a zero byte
// names no file: the function reports failure (false or Nil) rather than
// using the part before the zero.

#include <string>
#include <string_view>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

bool registerStdlibVM_fs(VM::VirtualMachine& vm);

namespace Fs {

using Runtime::Value;
using Args = std::vector<Value>;

Value exists(const Args& args);
Value isFile(const Args& args);
Value isDir(const Args& args);
Value createDir(const Args& args);
Value remove(const Args& args);
Value listDir(const Args& args);
Value fileSize(const Args& args);
Value copy(const Args& args);
Value move(const Args& args);
Value writeText(const Args& args);
Value appendText(const Args& args);
Value readText(const Args& args);
Value writeBytes(const Args& args);
Value readBytes(const Args& args);

// The directory that `writeBytes` creates before it writes: the path without
// its last component and without the separators before it; both '/' and '\'
// separate. Empty when the path has no directory part.
std::string parentForCreate(std::string_view path);

// The fallback of `move` when a rename cannot cross file systems: copies the
// entry (a file, a symbolic link or a directory tree) and then deletes the
// source. False leaves the source in place; a replaced destination file is
// swapped in whole, never left half-written.
bool moveByCopy(const std::string& from, const std::string& to);

}  // namespace Fs

}  // namespace BrackwenScript::Script::Stdlib
