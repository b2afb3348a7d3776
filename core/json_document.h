#pragma once
// Json::Object: one JSON document loaded from and saved to a file, a string or
// a stream, with typed accessors that never throw. Game::Settings derives from
// it; other code keeps further keys in the same document and reads them here.
//
// The JSON library itself stays out of this header (it is slow to compile);
// code that needs the raw document includes nlohmann/json.hpp and uses
// document().

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Json {

class Object {
public:
    Object();  // null document
    Object(const Object& other);
    Object& operator=(const Object& other);
    virtual ~Object();

    // Parses the file as one JSON value; whatever follows it is ignored. A file
    // that cannot be opened gives false without a log line. A parse error is
    // logged, gives false and leaves in the document what was built before the
    // error; the file is then marked as the user's data, and saveToFile refuses
    // to write over it for the rest of this object's life (and its copies').
    virtual bool loadFromFile(const char* path);
    // Strict: one value and nothing but white space after it. A parse error
    // throws the library's exception; the document is unchanged then.
    virtual bool loadFromString(const char* text);
    // Replaces the document with a copy of value. Returns false, always.
    virtual bool assign(const nlohmann::json& value);
    // Serialises first (4-space indent, UTF-8 unescaped, no trailing newline),
    // then writes a temporary file beside path, flushes it to disk and renames it
    // over path, so a failure at any step leaves the old file whole. False when
    // anything fails, including a target that failed to parse when it was loaded.
    virtual bool saveToFile(const char* path);
    // The same text as saveToFile; false when anything throws.
    virtual bool saveToStream(std::ostream& out);

    // Typed reads: a missing key, a document that is not an object or a member
    // of another type gives the default (see json_document.cpp for the
    // conversions). Nothing is logged.
    int get(std::string_view key, int defaultValue) const;
    float get(std::string_view key, float defaultValue) const;
    bool get(std::string_view key, bool defaultValue) const;
    std::string get(std::string_view key, const std::string& defaultValue) const;
    std::string get(std::string_view key, const char* defaultValue) const;
    std::vector<std::string> get(std::string_view key, const std::vector<std::string>& defaultValue) const;

    // Typed writes create or replace the member. A null document becomes an
    // empty object first; any other non-object document is replaced by an empty
    // object, with a log line, since a key cannot be set in it.
    void set(std::string_view key, int value);
    void set(std::string_view key, float value);  // stored as the widened double
    void set(std::string_view key, bool value);
    void set(std::string_view key, const std::string& value);
    void set(std::string_view key, const char* value);
    void set(std::string_view key, const std::vector<std::string>& value);

    nlohmann::json& document();
    const nlohmann::json& document() const;

private:
    nlohmann::json& ObjectForWrite();

    std::unique_ptr<nlohmann::json> documentValue_;
    // The file that failed to parse when loaded; empty when none did.
    std::string unparsedSourcePath_;
};

}  // namespace Json
