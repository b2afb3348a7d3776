// Tile map and tileset text files. Sections: paths and whole-file reads; the
// line reader and the scanner of one line; the map file's first pass; the
// tileset file; the tile numbers; TileMap_Load, which applies it all in order.

#include "framework2d/tile_map_loader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/assets/disk_files.h"
#include "platform/vyr_platform.h"

namespace {

// ---------------------------------------------------------------- paths and reads

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrive(std::string_view p) {
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && IsPathSeparator(p[2]);
}

bool IsAbsolute(std::string_view p) { return (!p.empty() && IsPathSeparator(p[0])) || HasDrive(p); }

std::string Normalise(std::string_view p) {
    std::string prefix;
    if (HasDrive(p)) {
        prefix = std::string(p.substr(0, 2)) + "/";
        p.remove_prefix(3);
    } else if (p.size() >= 2 && IsPathSeparator(p[0]) && IsPathSeparator(p[1])) {
        prefix = "//";  // a network root
        p.remove_prefix(2);
    } else if (!p.empty() && IsPathSeparator(p[0])) {
        prefix = "/";
        p.remove_prefix(1);
    }
    std::vector<std::string_view> parts;
    while (!p.empty()) {
        const size_t end = std::min(p.find_first_of("/\\"), p.size());
        const std::string_view part = p.substr(0, end);
        p.remove_prefix(std::min(end + 1, p.size()));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (!prefix.empty()) continue;  // nothing above a root
        }
        parts.push_back(part);
    }
    std::string out = prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out.empty() ? std::string(".") : out;
}

// The path the disk knows: as spelled when it exists, else its one
// case-insensitive match, else unchanged (the file-read hook may still have
// it, or the load fails as it would have).
std::string OnDisk(const std::string& path) {
    const std::filesystem::path fsPath = Assets::ContentPathToFsPath(path);
    if (Assets::ExistsOnDisk(fsPath)) return path;
    if (auto match = Assets::FindIgnoringCase(fsPath)) return match->string();
    return path;
}

// The hook serves the path as named; only the disk gets the retry.
VYR_Texture* LoadImage(GraphicsDevice* device, const std::string& path, const VYR_Color* key, int tolerance) {
    const std::string file = OnDisk(path);
    if (key) return VYR_LoadTextureColorKeyed(device, file.c_str(), key, tolerance & 0xFF, nullptr, nullptr);
    return VYR_LoadTexture(device, file.c_str(), nullptr, nullptr);
}

// ---------------------------------------------------------------- lines and scanning

bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next line from pos: it ends at the first CR or LF, and one CR followed
// by one LF count as one line end. Blanks, tabs, CRs and LFs are trimmed from
// both ends; the result may be empty.
std::string_view NextLine(std::string_view text, size_t& pos) {
    const size_t start = pos;
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    std::string_view line = text.substr(start, end - start);
    const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && trimmed(line.front())) line.remove_prefix(1);
    while (!line.empty() && trimmed(line.back())) line.remove_suffix(1);
    return line;
}

bool StartsWith(std::string_view line, std::string_view keyword) { return line.substr(0, keyword.size()) == keyword; }

// Reads the values of one line the way its format reads them: every value
// skips blanks first; a word is at most 63 characters (a longer one empties
// its field and ends the scan); the scan ends at the first value that does
// not read, and count() says how many did. A NUL ends the line.
class LineScanner {
public:
    LineScanner(std::string_view line, std::string_view keyword) : text_(line.substr(0, line.find('\0'))) {
        pos_ = std::min(keyword.size(), text_.size());
    }

    int count() const { return count_; }

    LineScanner& Int(int32_t& out) {
        if (failed_ || !ReadInt(out))
            failed_ = true;
        else
            ++count_;
        return *this;
    }
    LineScanner& Float(float& out) {
        if (failed_ || !ReadFloat(out))
            failed_ = true;
        else
            ++count_;
        return *this;
    }
    LineScanner& Word(char (&out)[kTileMapNameSize]) {
        if (failed_ || !ReadWord(out))
            failed_ = true;
        else
            ++count_;
        return *this;
    }

private:
    void SkipSpace() {
        while (pos_ < text_.size() && IsScanSpace(text_[pos_])) ++pos_;
    }
    bool Digit(size_t at) const { return at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at])); }

    // Decimal with an optional sign, saturated to the 32-bit range.
    bool ReadInt(int32_t& out) {
        SkipSpace();
        size_t at = pos_;
        const bool negative = at < text_.size() && text_[at] == '-';
        if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) ++at;
        if (!Digit(at)) return false;
        int64_t value = 0;
        for (; Digit(at); ++at) value = std::min<int64_t>(value * 10 + (text_[at] - '0'), int64_t{1} << 32);
        value = negative ? -value : value;
        out = static_cast<int32_t>(
            std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        pos_ = at;
        return true;
    }

    bool ReadFloat(float& out) {
        SkipSpace();
        if (pos_ >= text_.size()) return false;
        const std::string rest(text_.substr(pos_));
        char* end = nullptr;
        const float value = std::strtof(rest.c_str(), &end);
        if (end == rest.c_str()) return false;
        pos_ += static_cast<size_t>(end - rest.c_str());
        out = value;
        return true;
    }

    bool ReadWord(char (&out)[kTileMapNameSize]) {
        SkipSpace();
        size_t end = pos_;
        while (end < text_.size() && !IsScanSpace(text_[end])) ++end;
        if (end == pos_) return false;
        const size_t length = end - pos_;
        if (length >= kTileMapNameSize) {
            out[0] = '\0';
            return false;
        }
        std::memcpy(out, text_.data() + pos_, length);
        out[length] = '\0';
        pos_ = end;
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int count_ = 0;
    bool failed_ = false;
};

// ---------------------------------------------------------------- map file, first pass

struct MapHeader {
    int32_t width = 0, height = 0;
    int32_t tileW = 0, tileH = 0;
    bool gaveTileW = false, gaveTileH = false;
    char north[kTileMapNameSize] = {}, south[kTileMapNameSize] = {};
    char east[kTileMapNameSize] = {}, west[kTileMapNameSize] = {};
    char name[kTileMapNameSize] = {}, tileset[kTileMapNameSize] = {};
    int32_t startCol = 0, startRow = 0;
    std::optional<size_t> dataOffset;  // where the tile numbers begin
};

void ScanWordInto(std::string_view line, std::string_view keyword, char (&field)[kTileMapNameSize]) {
    char word[kTileMapNameSize] = {};
    if (LineScanner(line, keyword).Word(word).count() == 1)
        std::memcpy(field, word, sizeof word);
    else
        field[0] = '\0';  // a word too long for the field empties it
}

MapHeader ReadMapHeader(std::string_view text) {
    MapHeader h;
    size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        if (line.empty()) continue;
        int32_t a = 0, b = 0;
        if (StartsWith(line, "WIDTH")) {
            if (LineScanner(line, "WIDTH").Int(a).count() == 1) h.width = a;
        } else if (StartsWith(line, "HEIGHT")) {
            if (LineScanner(line, "HEIGHT").Int(a).count() == 1) h.height = a;
        } else if (StartsWith(line, "TILEW")) {
            if (LineScanner(line, "TILEW").Int(a).count() == 1) h.tileW = a, h.gaveTileW = true;
        } else if (StartsWith(line, "TILEH")) {
            if (LineScanner(line, "TILEH").Int(a).count() == 1) h.tileH = a, h.gaveTileH = true;
        } else if (StartsWith(line, "NORTH")) {
            ScanWordInto(line, "NORTH", h.north);
        } else if (StartsWith(line, "SOUTH")) {
            ScanWordInto(line, "SOUTH", h.south);
        } else if (StartsWith(line, "EAST")) {
            ScanWordInto(line, "EAST", h.east);
        } else if (StartsWith(line, "WEST")) {
            ScanWordInto(line, "WEST", h.west);
        } else if (StartsWith(line, "NAME")) {
            ScanWordInto(line, "NAME", h.name);
        } else if (StartsWith(line, "TILESET")) {
            ScanWordInto(line, "TILESET", h.tileset);
        } else if (StartsWith(line, "START")) {
            if (LineScanner(line, "START").Int(a).Int(b).count() == 2) h.startCol = a, h.startRow = b;
        } else if (StartsWith(line, "DATA")) {
            h.dataOffset = pos;
            break;
        }
    }
    return h;
}

// ---------------------------------------------------------------- tileset file

struct TilesetAnim {
    int32_t tile = 0;
    std::vector<TileAnimFrame> frames;
    float total = 0.0f;
};

struct TilesetFile {
    std::string texturePath;  // resolved; empty when no "TEXTURE" name scanned
    int32_t originX = 0, originY = 0, reserved1 = 0, reserved2 = 0;
    std::vector<std::string> extraPaths;  // resolved, in file order
    std::map<int32_t, int32_t> tileTileset, flags;
    std::map<int32_t, std::array<int32_t, 4>> regions;  // x, y, w, h
    std::vector<TilesetAnim> anims;
    bool keyColorEnabled = false;
    VYR_Color keyColor{0, 0, 0, 1};
    int32_t tolerance = 0;
};

constexpr size_t kNoAnimation = static_cast<size_t>(-1);

// Tile sizes apply only while the map file gave none.
TilesetFile ReadTilesetFile(std::string_view text, const std::string& tilesetPath, MapHeader& header) {
    TilesetFile ts;
    bool inProperties = false;
    size_t currentAnim = kNoAnimation;
    size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        if (line.empty()) continue;
        int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
        float f1 = 0, f2 = 0, f3 = 0;
        char word[kTileMapNameSize] = {};
        const auto flagLine = [&] {
            if (inProperties && LineScanner(line, "").Int(a).Int(b).count() == 2) ts.flags[a] = b;
        };
        if (StartsWith(line, "TEXTURE")) {
            const int n = LineScanner(line, "TEXTURE").Word(word).Int(a).Int(b).Int(c).Int(d).count();
            ts.texturePath = n >= 1 ? TileMap_ResolveRelative(tilesetPath, word) : std::string();
            if (n == 5)
                ts.originX = a, ts.originY = b, ts.reserved1 = c, ts.reserved2 = d;
            else
                ts.originX = ts.originY = ts.reserved1 = ts.reserved2 = 0;
        } else if (StartsWith(line, "ADD_TEXTURE")) {
            if (LineScanner(line, "ADD_TEXTURE").Word(word).count() == 1)
                ts.extraPaths.push_back(TileMap_ResolveRelative(tilesetPath, word));
        } else if (StartsWith(line, "TILE_TEXTURE")) {
            if (LineScanner(line, "TILE_TEXTURE").Int(a).Int(b).count() == 2) ts.tileTileset[a] = b;
        } else if (StartsWith(line, "TILEW")) {
            if (LineScanner(line, "TILEW").Int(a).count() == 1 && !header.gaveTileW) header.tileW = a;
        } else if (StartsWith(line, "TILEH")) {
            if (LineScanner(line, "TILEH").Int(a).count() == 1 && !header.gaveTileH) header.tileH = a;
        } else if (StartsWith(line, "KEY_COLOR")) {
            if (LineScanner(line, "KEY_COLOR").Float(f1).Float(f2).Float(f3).count() == 3) {
                ts.keyColor = VYR_Color{f1, f2, f3, 1.0f};
                ts.keyColorEnabled = true;
            }
        } else if (StartsWith(line, "TOLERANCE")) {
            if (LineScanner(line, "TOLERANCE").Int(a).count() == 1) ts.tolerance = a;
        } else if (StartsWith(line, "PROPERTIES")) {
            inProperties = true;
        } else if (StartsWith(line, "ENDPROPERTIES")) {
            inProperties = false;
        } else if (StartsWith(line, "REGION")) {
            if (LineScanner(line, "REGION").Int(a).Int(b).Int(c).Int(d).Int(e).count() == 5)
                ts.regions[a] = {b, c, d, e};
        } else if (StartsWith(line, "ANIM")) {
            if (LineScanner(line, "ANIM").Int(a).count() == 1) {
                ts.anims.push_back(TilesetAnim{a, {}, 0.0f});
                currentAnim = ts.anims.size() - 1;
            }
        } else if (StartsWith(line, "ENDANIM")) {
            currentAnim = kNoAnimation;
        } else if (StartsWith(line, "FRAME") && currentAnim != kNoAnimation) {
            if (LineScanner(line, "FRAME").Int(a).Float(f1).count() == 2) {
                TilesetAnim& anim = ts.anims[currentAnim];
                anim.frames.push_back(TileAnimFrame{a, f1});
                anim.total += f1;
            }
        } else {
            flagLine();
        }
    }
    return ts;
}

// ---------------------------------------------------------------- tile numbers

// Numbers in row-major order, separated by anything that is not a digit or a
// sign; a sign must be followed by a digit. Saturated to the 32-bit range.
void ReadTileNumbers(std::string_view text, size_t pos, int32_t* tiles, int64_t cells) {
    const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    int64_t cell = 0;
    while (pos < text.size() && cell < cells) {
        const char c = text[pos];
        const bool sign = c == '-' || c == '+';
        if (!digit(pos) && !(sign && digit(pos + 1))) {
            ++pos;
            continue;
        }
        if (sign) ++pos;
        int64_t value = 0;
        for (; digit(pos); ++pos) value = std::min<int64_t>(value * 10 + (text[pos] - '0'), int64_t{1} << 32);
        if (c == '-') value = -value;
        tiles[cell++] = static_cast<int32_t>(
            std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
}

// ---------------------------------------------------------------- map file, second pass

void ReadMapTables(std::string_view text, TileMap* map) {
    bool inProperties = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        if (line.empty()) continue;
        int32_t a = 0, b = 0, c = 0;
        float x = 0, y = 0;
        char word[kTileMapNameSize] = {};
        if (StartsWith(line, "PROPERTIES")) {
            inProperties = true;
        } else if (StartsWith(line, "ENDPROPERTIES")) {
            inProperties = false;
        } else if (StartsWith(line, "DATA")) {
            break;
        } else if (inProperties && LineScanner(line, "").Int(a).Int(b).count() == 2) {
            // Map flags override the tileset's; negative and huge indices are skipped.
            TileMap_SetTileFlags(map, a, b);
        } else if (StartsWith(line, "PORTAL")) {
            if (LineScanner(line, "PORTAL").Int(a).Int(b).Int(c).Word(word).Float(x).Float(y).count() != 6) continue;
            TileMapPortal p{};
            p.x = static_cast<float>(int64_t{a} * map->tileW);
            p.y = static_cast<float>(int64_t{b} * map->tileH);
            p.w = static_cast<float>(map->tileW);
            p.h = static_cast<float>(map->tileH);
            std::memcpy(p.target, word, sizeof word);
            p.targetX = x;
            p.targetY = y;
            p.col = a;
            p.row = b;
            p.tile = c;
            TileMap_AddPortal(map, p);
        } else if (StartsWith(line, "TRIGGER")) {
            if (LineScanner(line, "TRIGGER").Int(a).Int(b).Word(word).count() != 3) continue;
            TileMapTrigger t{};
            t.col = a;
            t.row = b;
            std::memcpy(t.name, word, sizeof word);
            TileMap_AddTrigger(map, t);
        }
    }
}

// ---------------------------------------------------------------- applying the tileset

void CopyField(char (&field)[kTileMapNameSize], std::string_view text) {
    const size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

int32_t SaturatedProduct(int32_t a, int32_t b) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{a} * b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// An extra image that loaded; the map owns it (a named extra is destroyed on
// free). Without a colour key a failure is silent, with one it is logged.
void AddExtraImage(GraphicsDevice* device, TileMap* map, const TilesetFile& ts, const std::string& path) {
    VYR_Texture* texture = LoadImage(device, path, ts.keyColorEnabled ? &ts.keyColor : nullptr, ts.tolerance);
    if (!texture) {
        if (ts.keyColorEnabled) VYR_LogError("Failed to load additional tileset: %s", path.c_str());
        return;
    }
    char* name = static_cast<char*>(std::malloc(path.size() + 1));
    const int32_t number = name ? TileMap_AddTileset(map, texture) : -1;
    if (number < 1) {
        std::free(name);
        VYR_DestroyTexture(texture);
        return;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    map->extraTilesetNames[number - 1] = name;
}

struct MapDeleter {
    void operator()(TileMap* map) const { TileMap_Free(map); }
};

struct TextureDeleter {
    void operator()(VYR_Texture* texture) const { VYR_DestroyTexture(texture); }
};

TileMap* LoadMap(GraphicsDevice* device, const char* path, VYR_Texture* fallbackTileset) {
    std::string text;
    if (!TileMap_ReadWholeFile(path, &text)) return nullptr;
    MapHeader header = ReadMapHeader(text);
    // A negative size is refused like a missing one.
    if (header.width < 1 || header.height < 1 || !header.dataOffset) return nullptr;
    if (int64_t{header.width} * header.height > kMaxTileMapCells) return nullptr;

    // The tileset's text first: it may give the tile size, and every size is
    // checked before an image is loaded or the map allocated.
    TilesetFile ts;
    std::string imagePath;
    bool fromTilesetFile = false;
    const std::string tilesetValue = header.tileset;
    if (!tilesetValue.empty()) {
        const std::string resolved = TileMap_ResolveRelative(path, tilesetValue);
        const size_t dot = tilesetValue.rfind('.');
        if (dot != std::string::npos && tilesetValue.substr(dot) == ".tileset") {
            fromTilesetFile = true;
            std::string tilesetText;
            if (TileMap_ReadWholeFile(resolved.c_str(), &tilesetText)) {
                ts = ReadTilesetFile(tilesetText, resolved, header);
                imagePath = ts.texturePath;
            }
        } else {
            imagePath = resolved;
        }
    }
    if (header.tileW == 0 || header.tileH == 0) header.tileW = header.tileH = 64;
    if (!TileMap_SizeAllowed(header.width, header.height, header.tileW, header.tileH)) return nullptr;

    std::unique_ptr<VYR_Texture, TextureDeleter> loaded;
    if (!imagePath.empty()) {
        const bool keyed = fromTilesetFile && ts.keyColorEnabled;
        loaded.reset(LoadImage(device, imagePath, keyed ? &ts.keyColor : nullptr, ts.tolerance));
    }
    VYR_Texture* tileset = loaded ? loaded.get() : fallbackTileset;
    std::unique_ptr<TileMap, MapDeleter> map(
        TileMap_Create(device, header.width, header.height, header.tileW, header.tileH, tileset));
    if (!map) return nullptr;
    map->ownsTileset = loaded != nullptr;
    loaded.release();  // the map frees it from here on

    map->originX = ts.originX;
    map->originY = ts.originY;
    map->reserved1 = ts.reserved1;
    map->reserved2 = ts.reserved2;
    // The image loads from its full path; only the stored field is cut.
    if (!imagePath.empty()) CopyField(map->texturePath, imagePath);
    map->keyColorEnabled = ts.keyColorEnabled;
    map->keyColor = ts.keyColorEnabled ? ts.keyColor : VYR_Color{0, 0, 0, 0};
    map->tolerance = ts.tolerance;

    for (const auto& [tile, flags] : ts.flags) TileMap_SetTileFlags(map.get(), tile, flags);
    // Each table in increasing index order; negative and huge indices are skipped.
    for (const auto& [tile, r] : ts.regions) TileMap_SetTileRegion(map.get(), tile, r[0], r[1], r[2], r[3]);
    for (const std::string& extra : ts.extraPaths) AddExtraImage(device, map.get(), ts, extra);
    for (const auto& [tile, set] : ts.tileTileset) TileMap_SetTileTileset(map.get(), tile, set);
    for (const TilesetAnim& anim : ts.anims)
        TileMap_AppendAnimation(map.get(), anim.tile, anim.frames.data(), static_cast<int32_t>(anim.frames.size()),
                                anim.total);

    CopyField(map->name, header.name);
    CopyField(map->tilesetName, header.tileset);
    map->startX = SaturatedProduct(header.startCol, header.tileW);
    map->startY = SaturatedProduct(header.startRow, header.tileH);
    CopyField(map->north, header.north);
    CopyField(map->south, header.south);
    CopyField(map->east, header.east);
    CopyField(map->west, header.west);

    ReadTileNumbers(text, *header.dataOffset, map->baseTiles, int64_t{header.width} * header.height);
    ReadMapTables(text, map.get());
    return map.release();
}

}  // namespace

bool TileMap_ReadWholeFile(const char* path, std::string* out) {
    if (!path || !*path || !out) return false;
    out->clear();
    if (VYR_ReadTextFileViaHook(path, out)) return true;
    try {
        auto file = Assets::FindOnDisk(Assets::ContentPathToFsPath(path));
        if (!file) return false;
        auto opened = Assets::OpenRegularFile(*file);
        if (!opened || opened->size > out->max_size()) return false;
        out->resize(static_cast<size_t>(opened->size));
        if (Assets::ReadAt(opened->file.get(), 0, out->data(), opened->size)) return true;
    } catch (const std::exception&) {
        // A file too large for memory reads as one that cannot be read.
    }
    out->clear();
    return false;
}

std::string TileMap_ResolveRelative(std::string_view basePath, std::string_view name) {
    if (name.empty()) return std::string();
    if (IsAbsolute(name)) return Normalise(name);
    const size_t cut = basePath.find_last_of("/\\");
    if (cut == std::string_view::npos) return Normalise(name);
    // "/a.map" lives in "/": keep the root, without doubling it into a
    // network root.
    if (cut == 0) return Normalise(std::string(basePath.substr(0, 1)) + std::string(name));
    return Normalise(std::string(basePath.substr(0, cut)) + "/" + std::string(name));
}

TileMap* TileMap_Load(GraphicsDevice* device, const char* path, VYR_Texture* fallbackTileset) {
    if (!device || !path || !*path) return nullptr;
    try {
        return LoadMap(device, path, fallbackTileset);
    } catch (const std::exception&) {
        // Only memory can run out here; what was built is freed on the way.
        return nullptr;
    }
}
