// Sprite sheet loading. Sections: text helpers and file reads; the VHSP
// readers; the texture cache and the build step; the VHSP and definition-text
// sources and the choice between sources; sheet image paths. The JSON source
// lives in sprite_sheet_json.cpp.

#include "framework2d/sprite_sheet_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include "core/file_io.h"
#include "framework2d/sprite_definition.h"
#include "framework2d/sprite_document.h"
#include "framework2d/sprite_sheet_json.h"
#include "platform/assets/disk_files.h"
#include "platform/vyr_platform.h"

// ---------------------------------------------------------------- text and files

namespace {

// The disk file for a content path: as spelled, else its one case-insensitive
// match.
std::optional<std::filesystem::path> DiskFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return Assets::FindOnDisk(Assets::ContentPathToFsPath(path));
}

// opened is written only once a disk file has been found, so callers set it to false beforehand.
std::optional<std::string> ReadDisk(const std::string& path, bool* opened) {
    const auto found = DiskFile(path);
    if (!found) return std::nullopt;
    auto text = vh::core::ReadFileText(*found);
    if (opened) *opened = text.has_value();
    return text;
}

// Both the bar and the extension are required: "ui.VHSPRITE|hero" is a reference, "ui.vhsprite"
// alone is not.
bool IsDocumentReference(std::string_view name) {
    return name.find('|') != std::string_view::npos && ToLowerAscii(name).find(".vhsprite") != std::string::npos;
}

// "file|document" split at the first "|"; the document is empty without one.
void SplitReference(const std::string& text, std::string& file, std::string& document) {
    const size_t bar = text.find('|');
    // Without a bar the position is npos and substr takes the whole text. "a|b|c" splits into "a"
    // and "b|c".
    file = text.substr(0, bar);
    document = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

}  // namespace

std::optional<std::string> ReadSpriteSourceFile(const std::string& path, bool* opened) {
    if (opened) *opened = false;
    std::string text;
    // Once the hook answers, the disk is not consulted, and an empty text from it counts as a file
    // that was read. ReadDocumentFile differs: there, empty bytes from the hook fall through to
    // the disk.
    if (!path.empty() && VYR_ReadTextFileViaHook(path.c_str(), &text)) {
        if (opened) *opened = true;
        return text;
    }
    return ReadDisk(path, opened);
}

// ---------------------------------------------------------------- VHSP readers

namespace {

// The whole document: the hook first; when it yields no bytes, the disk.
std::optional<std::string> ReadDocumentFile(const std::string& file) {
    std::vector<uint8_t> bytes;
    if (VYR_ReadFileViaHook(file.c_str(), &bytes) && !bytes.empty()) return std::string(bytes.begin(), bytes.end());
    bool opened = false;
    auto text = ReadDisk(file, &opened);
    if (!opened) {
        // The error_code overload keeps a failing working-directory query from throwing; the
        // folder is wanted only for the message.
        std::error_code error;
        const std::string cwd = std::filesystem::current_path(error).string();
        VYR_LogError("VHSP open failed: %s (cwd=%s)", file.c_str(), error ? "<unknown>" : cwd.c_str());
        return std::nullopt;
    }
    // An empty file fails without a message here; the texture and sheet loaders below log the
    // failed read themselves.
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Writes the outputs only on success, so after a false return they keep the zero sizes and empty
// buffer the callers set up.
bool Deliver(const SpriteDocument::OwnedImage& image, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels) {
    // Sizes beyond int32 cannot become textures; the readers never hand them out.
    if (image.width > uint32_t(INT32_MAX) || image.height > uint32_t(INT32_MAX)) return false;
    *width = int32_t(image.width);
    *height = int32_t(image.height);
    *pixels = image.pixels;
    return true;
}

}  // namespace

bool ReadSpriteDocImage(const std::string& file, const std::string& name, int32_t* width, int32_t* height,
                        std::vector<uint8_t>* pixels) {
    if (!width || !height || !pixels) return false;
    *width = 0;
    *height = 0;
    // The outputs are cleared before any reading, so a missing file or document leaves no stale
    // image behind when the caller reuses its buffers.
    pixels->clear();
    const auto bytes = ReadDocumentFile(file);
    if (!bytes) return false;
    const auto image = SpriteDocument::SheetImage(*bytes, name);
    return image && Deliver(*image, width, height, pixels);
}

// Same contract as ReadSpriteDocImage, but the document is chosen by the file; its name is stored
// last and stays empty on failure.
bool ReadFirstSpriteDocImage(const std::string& file, std::string* name, int32_t* width, int32_t* height,
                             std::vector<uint8_t>* pixels) {
    if (!name || !width || !height || !pixels) return false;
    name->clear();
    *width = 0;
    *height = 0;
    pixels->clear();
    const auto bytes = ReadDocumentFile(file);
    if (!bytes) return false;
    const auto image = SpriteDocument::FirstSheetImage(*bytes);
    if (!image || !Deliver(image->image, width, height, pixels)) return false;
    *name = image->name;
    return true;
}

// ---------------------------------------------------------------- cache and build

namespace {

// Makes a texture from one document image, or logs and returns null. It does not record the
// texture: SpriteSheet_GetTexture does that, and until then nothing else refers to it.
VYR_Texture* LoadDocumentTexture(SpriteSheetLoadState* state, const std::string& name) {
    std::string file, document;
    SplitReference(name, file, document);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadSpriteDocImage(file, document, &width, &height, &pixels) || width <= 0 || height <= 0) {
        VYR_LogError("Failed to load TEXTURE_PACK doc '%s' from %s", document.c_str(), file.c_str());
        return nullptr;
    }
    // Multiplied as size_t because 40000 x 40000 x 4 does not fit in an int32. The upload below
    // receives a pointer and a row size but no length, so the buffer has to match the dimensions
    // exactly.
    if (pixels.size() != size_t(width) * size_t(height) * 4) {
        VYR_LogError("TEXTURE_PACK doc '%s' invalid RGBA size from %s", document.c_str(), file.c_str());
        return nullptr;
    }
    if (state->keyColorEnabled) {
        // Maps a 0 to 1 channel to the nearest byte, 0.5 becoming 128; the clamp takes care of
        // channels outside that range.
        auto keyByte = [](float c) { return std::clamp(int(c * 255.0f + 0.5f), 0, 255); };
        const int kr = keyByte(state->keyColor.r), kg = keyByte(state->keyColor.g), kb = keyByte(state->keyColor.b);
        // Saturates, unlike the image files in LoadImageTexture: 300 becomes 255 here and makes
        // every pixel transparent. A negative tolerance becomes 0, an exact match.
        const int t = std::clamp(state->tolerance, 0, 255);
        for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
            // Each channel must be close enough by itself, and only alpha changes. With key 255,
            // 0, 255 and tolerance 10, the pixel 250, 8, 246 is cleared while 240, 0, 255 is kept,
            // its red being 15 away.
            if (std::abs(pixels[i] - kr) <= t && std::abs(pixels[i + 1] - kg) <= t && std::abs(pixels[i + 2] - kb) <= t)
                pixels[i + 3] = 0;
        }
    }
    VYR_Texture* texture = VYR_CreateTexture(state->device, width, height, VYR_TEXTURE_DYNAMIC);
    if (!texture) {
        VYR_LogError("Failed to create texture for TEXTURE_PACK: %s", name.c_str());
        return nullptr;
    }
    // Rows are tightly packed, four bytes to a pixel, so a row is width * 4 bytes.
    VYR_UpdateTexture(state->device, texture, pixels.data(), width * 4);
    VYR_Log("Loaded TEXTURE_PACK: %s (%dx%d)", name.c_str(), width, height);
    return texture;
}

// Keying is left to the platform's loader here, whereas LoadDocumentTexture edits the pixels
// itself. The size is needed only for the log line.
VYR_Texture* LoadImageTexture(SpriteSheetLoadState* state, const std::string& name) {
    int width = 0, height = 0;
    // Image files take the tolerance's low 8 bits (300 keys like 44).
    VYR_Texture* texture = state->keyColorEnabled
                               ? VYR_LoadTextureColorKeyed(state->device, name.c_str(), &state->keyColor,
                                                           state->tolerance & 0xFF, &width, &height)
                               : VYR_LoadTexture(state->device, name.c_str(), &width, &height);
    if (!texture) {
        VYR_LogError("Failed to load texture: %s", name.c_str());
        return nullptr;
    }
    VYR_Log("Loaded texture: %s (%dx%d)", name.c_str(), width, height);
    return texture;
}

// Copies the terminator along with the text. The caller owns the array, and SpriteSheet_Free
// releases it with delete[].
char* CopyName(const std::string& text) {
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

// Looks the name up among the textures this load already has, and loads it on a miss. loadedNames
// and loadedTextures are parallel and must grow together. Names compare exactly, so the sources
// lower-case document names to avoid loading one image twice. A failure is not remembered: the
// next animation with that name tries and logs again.
VYR_Texture* SpriteSheet_GetTexture(SpriteSheetLoadState* state, const std::string& name) {
    if (!state) return nullptr;
    for (size_t i = 0; i < state->loadedNames.size(); ++i)
        if (state->loadedNames[i] == name) return state->loadedTextures[i];
    VYR_Texture* texture = IsDocumentReference(name) ? LoadDocumentTexture(state, name) : LoadImageTexture(state, name);
    if (!texture) return nullptr;
    state->loadedNames.push_back(name);
    state->loadedTextures.push_back(texture);
    return texture;
}

// Adds a looping animation of one frame that covers the image. Under Sprite_Update the frame
// follows itself, so it stays on screen while onEnd fires about once a second.
void SpriteSheet_AddImageAnim(SpriteSheetLoadState* state, const std::string& name, const std::string& textureName,
                              int32_t width, int32_t height) {
    if (!state) return;
    const SpriteFrame frame{.x = 0,
                            .y = 0,
                            .w = width,
                            .h = height,
                            .duration = 1.0f,
                            .cx = 0.0f,
                            .cy = 0.0f,
                            .cw = float(width),
                            .ch = float(height)};
    state->animDefs.push_back(SpriteAnimDef{.name = name, .loop = 1, .frames = {frame}, .textureName = textureName});
}

void SpriteSheet_ReleaseLoaded(SpriteSheetLoadState* state) {
    if (!state) return;
    // Meant for loads that end before SpriteSheet_Build hands the textures over. Build empties
    // both lists, as this does, so a later call finds nothing to destroy.
    for (VYR_Texture* texture : state->loadedTextures) VYR_DestroyTexture(texture);
    state->loadedTextures.clear();
    state->loadedNames.clear();
}

// Turns the collected definitions into the flat records that SpriteSheet_Free takes apart.
// Textures load on demand along the way, so the animations are built first and the texture arrays
// after them. The state's texture lists end up empty because ownership moves to the sheet.
SpriteSheet* SpriteSheet_Build(SpriteSheetLoadState* state) {
    if (!state) return nullptr;
    auto* sheet = new SpriteSheet{};
    sheet->scale = std::max(state->scale, 1);
    const size_t animCount = state->animDefs.size();
    sheet->anims = new SpriteAnim[animCount]{};
    sheet->animCount = int32_t(animCount);
    for (size_t i = 0; i < animCount; ++i) {
        const SpriteAnimDef& def = state->animDefs[i];
        SpriteAnim& anim = sheet->anims[i];
        // Cuts the name to 31 characters plus the terminator. Sprite_PlayAnimation compares
        // against the cut name, so a longer definition name is not found by its full spelling.
        std::snprintf(anim.name, sizeof anim.name, "%s", def.name.c_str());
        anim.loop = def.loop;
        anim.frameCount = int32_t(def.frames.size());
        // A failed texture does not stop the build. The animation keeps its frames and still
        // advances, but Sprite_CurrentFrame returns null for it and nothing is drawn.
        anim.texture = SpriteSheet_GetTexture(state, def.textureName);
        VYR_Log("Anim '%s': %d frames, loop=%d, tex=%s", anim.name, anim.frameCount, anim.loop,
                def.textureName.c_str());
        // With no frames this is a zero-length array, which still has to be released with
        // delete[].
        anim.frames = new SpriteFrame[def.frames.size()];
        std::copy(def.frames.begin(), def.frames.end(), anim.frames);
    }
    // Counted only now, because the loop above may have added textures to the list.
    const size_t textureCount = state->loadedTextures.size();
    sheet->textures = new VYR_Texture*[textureCount];
    sheet->textureNames = new char*[textureCount];
    sheet->textureCount = int32_t(textureCount);
    for (size_t i = 0; i < textureCount; ++i) {
        sheet->textures[i] = state->loadedTextures[i];
        sheet->textureNames[i] = CopyName(state->loadedNames[i]);
    }
    // The sheet owns the textures now.
    state->loadedTextures.clear();
    state->loadedNames.clear();
    return sheet;
}

// ---------------------------------------------------------------- sources

namespace {

// Makes a sheet straight from one document image, with no animation file: the whole image becomes
// a single frame.
SpriteSheet* LoadDocumentSheet(SpriteSheetLoadState& state, const std::string& path) {
    std::string file, document;
    SplitReference(path, file, document);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // A bare file path names no document, so the first one is used and its name is filled in for
    // the steps below.
    if (document.empty()) {
        if (!ReadFirstSpriteDocImage(file, &document, &width, &height, &pixels)) {
            VYR_LogError("Failed to load first doc from VHSP: %s", file.c_str());
            return nullptr;
        }
    } else if (!ReadSpriteDocImage(file, document, &width, &height, &pixels)) {
        VYR_LogError("Failed to load VHSP doc '%s' from %s", document.c_str(), file.c_str());
        return nullptr;
    }
    if (width < 1 || height < 1 || pixels.size() != size_t(width) * size_t(height) * 4) {
        VYR_LogError("VHSP doc invalid RGBA from %s", file.c_str());
        return nullptr;
    }
    // The texture name is lower-cased while the animation keeps the document's spelling:
    // "ui.vhsprite|Hero" gives texture "ui.vhsprite|hero" and animations "Hero" and "__sheet".
    const std::string textureName = file + "|" + ToLowerAscii(document);
    VYR_Texture* texture = VYR_CreateTexture(state.device, width, height, VYR_TEXTURE_DYNAMIC);
    if (!texture) {
        VYR_LogError("Failed to create texture for VHSP: %s", textureName.c_str());
        return nullptr;
    }
    VYR_UpdateTexture(state.device, texture, pixels.data(), width * 4);
    // Recorded under the same name the animations carry, so SpriteSheet_Build finds this texture
    // instead of reading the document again.
    state.loadedNames.push_back(textureName);
    state.loadedTextures.push_back(texture);
    SpriteSheet_AddImageAnim(&state, document, textureName, width, height);
    // Gives the image a second, fixed name that works for any document; left out when the document
    // itself already has that name.
    if (ToLowerAscii(document) != "__sheet") SpriteSheet_AddImageAnim(&state, "__sheet", textureName, width, height);
    return SpriteSheet_Build(&state);
}

// Lines end at each line feed, whatever their length, whether the file comes
// from a pack or from the disk; a carriage return stays in its line.
SpriteSheet* LoadDefinitionSheet(SpriteSheetLoadState& state, const std::string& path) {
    bool opened = false;
    const auto text = ReadSpriteSourceFile(path, &opened);
    if (!text) {
        VYR_LogError("Failed to open sprite sheet file: %s", path.c_str());
        return nullptr;
    }
    size_t start = 0;
    // The bound includes the size, so an empty text still yields one empty line, as does the end
    // of a text closing with a line feed. For "a\nb" start goes 0, 2, 4 and the loop ends past
    // size 3.
    while (start <= text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(start, end - start);
        SpriteDef_ParseLine(&state, line.c_str());
        start = end + 1;
    }
    // A text that defined no animations still gives a sheet, with animCount 0, not null.
    return SpriteSheet_Build(&state);
}

}  // namespace

SpriteSheet* SpriteSheet_LoadJson(SpriteSheetLoadState* state, const std::string& path) {
    if (!state) return nullptr;
    const auto text = ReadSpriteSourceFile(path);
    if (!text) {
        VYR_LogError("Failed to open sprite sheet JSON: %s", path.c_str());
        return nullptr;
    }
    std::optional<SpriteSheetJson> sheet = ParseSpriteSheetJson(path, *text);
    if (!sheet) {
        // This call has not loaded a texture yet; what goes back is whatever the caller's state
        // already held.
        SpriteSheet_ReleaseLoaded(state);
        return nullptr;
    }
    // The animations share one image and get the same name, so the first one built loads the
    // texture and the others find it in the state's list.
    const std::string textureName =
        ResolveSheetSpritePath(path, sheet->spritePath) + "|" + ToLowerAscii(sheet->docName);
    for (SpriteAnimDef& def : sheet->animations) {
        def.textureName = textureName;
        state->animDefs.push_back(std::move(def));
    }
    return SpriteSheet_Build(state);
}

// Chooses the source by the spelling of the path: .json first, then a sprite document with or
// without "|document", and anything else as definition text. A null or empty path takes the last
// route, where the read fails and is logged.
SpriteSheet* SpriteSheet_Load(GraphicsDevice* device, const char* pathText) {
    SpriteSheetLoadState state;
    state.device = device;
    try {
        const std::string path = pathText ? pathText : "";
        if (EndsWithNoCase(path, ".json")) return SpriteSheet_LoadJson(&state, path);
        if (EndsWithNoCase(path, ".vhsprite") || IsDocumentReference(path)) return LoadDocumentSheet(state, path);
        return LoadDefinitionSheet(state, path);
    } catch (const std::exception& error) {
        // Only allocation can fail here; what was loaded goes back.
        SpriteSheet_ReleaseLoaded(&state);
        VYR_LogError("Failed to load sprite sheet %s: %s", pathText ? pathText : "", error.what());
        return nullptr;
    }
}

// ---------------------------------------------------------------- sheet image paths

namespace {

bool StartsWithDrive(std::string_view path) {
    return path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Drive-letter and network-root forms are recognised in content written on
// other systems (they then do not open here); a leading "/" is absolute.
bool IsAbsoluteJsonPath(std::string_view path) {
    // A drive letter alone is not enough: "C:/art/a.json" is absolute, "C:a.json" is not.
    const bool driveRooted = StartsWithDrive(path) && path.size() >= 3 && IsSeparator(path[2]);
    const bool networkRoot = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    return driveRooted || networkRoot || (!path.empty() && path[0] == '/');
}

// Where the backslash is an ordinary file name character, std::filesystem would take "art\a.json"
// as a single name and find no parent folder, so paths are converted before being split or joined.
std::string Slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Works on the text alone, without touching the disk: "data/anims" with "..\img\a.vhsprite" gives
// "data/img/a.vhsprite".
std::string JoinNormal(const std::filesystem::path& folder, std::string_view relative) {
    return (folder / std::filesystem::path(Slashes(relative))).lexically_normal().generic_string();
}

}  // namespace

// Climbs from the file's folder, trying at most ten, and returns the nearest one that contains
// "assets". For "/game/assets/anims/a.json" that is "/game", provided no "assets" folder lies
// deeper on the way.
std::optional<std::filesystem::path> FindAssetRootDir(std::string_view filePath) {
    std::filesystem::path folder = std::filesystem::path(Slashes(filePath)).parent_path();
    if (folder.empty()) return std::nullopt;
    for (int level = 0; level < 10; ++level) {
        if (Assets::ExistsOnDisk(folder / "assets")) return folder;
        const std::filesystem::path parent = folder.parent_path();
        // A relative path runs out into an empty parent, while a filesystem root is its own
        // parent; without the second test the climb would repeat the root until the limit.
        if (parent.empty() || parent == folder) return std::nullopt;
        folder = parent;
    }
    return std::nullopt;
}

// Places the image path relative to the JSON file. A path under "assets" counts from the asset
// root, a rooted one is kept as written, and any other counts from the JSON file's folder.
std::string ResolveSheetSpritePath(std::string_view jsonPath, std::string_view spritePath) {
    if (spritePath.empty()) return std::string();
    if (StartsWithNoCase(spritePath, "assets/") || StartsWithNoCase(spritePath, "assets\\")) {
        if (IsAbsoluteJsonPath(jsonPath)) {
            // JSON at "/game/assets/anims/a.json" turns "assets/img/h.vhsprite" into
            // "/game/assets/img/h.vhsprite". With a relative JSON path, or when no root is found,
            // the content path is returned unchanged.
            if (const auto root = FindAssetRootDir(jsonPath)) return JoinNormal(*root, spritePath);
        }
        return std::string(spritePath);
    }
    if (StartsWithDrive(spritePath) || IsSeparator(spritePath[0])) return std::string(spritePath);
    std::filesystem::path folder = std::filesystem::path(Slashes(jsonPath)).parent_path();
    // A JSON path without a folder counts from the current one; normalizing drops the dot again,
    // so "img/h.vhsprite" comes back as it was.
    if (folder.empty()) folder = ".";
    return JoinNormal(folder, spritePath);
}
