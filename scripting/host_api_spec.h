/*
 * Turns one macro list of argument lists into both the named constants that the rows use and the
 * signature table those constants index, then lists the script-callable functions as constexpr
 * rows. A row holds plain numbers: its signature kind is a position in kHostSignatures and its
 * host index picks the entry to call, so several rows can lead to one entry. HostApiSpec works
 * from these tables: registration walks the rows first, and from then on a script call reaches
 * dispatch with its row and its arguments. The static assertion stands between the signature table
 * and the rows because looking up a kind by position relies on the order it proves.
 */
#pragma once
// The script-visible host API: one constexpr table of 471 rows, the only place
// where the names scripts call are written, and its registration into a
// virtual machine.
//
// Sections:
//   signature kinds   the 37 argument lists a row can name (HostSignatureKind)
//   result kinds      what a row's function gives back (HostResultKind)
//   rows              module, function, signature kind, result kind, host index
//   HostApiSpec       registration, argument check, dispatch
//
// A row reads as names: module, function, HostSig (its argument kinds),
// HostResult, and the member its host index calls. The host index numbers the
// dispatcher's entry for it (host_index_map.h); the compile-time checks there
// and in host_api_spec.cpp tie each row to its entry's member and kinds and to
// the dense id table of script/vm. Two modules are aliases: "engine" names
// functions of "game", "window" and "renderer" again, "animation" the sprite
// functions of "renderer"; an alias row carries the same host index, so it
// behaves identically. Script-visible names stay exactly as compiled programs
// call them, odd ones included ("getSteamId", "setPerspectiveDoomCamera").

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/value.h"
#include "scripting/host_api.h"

namespace BrackwenScript::Script::VM {
// A forward declaration is enough because this header uses the machine only as a reference
// parameter of registerForVM. Code that includes the header and wants to create a machine or call
// its members needs the machine's own header as well. The declaration has to stay in the same
// namespace as the real class: declared elsewhere, it would name a second, unrelated type, and the
// alias in HostApiSpec would refer to that one.
class VirtualMachine;
}

namespace Game::Scripting {

// ---- signature kinds ----------------------------------------------------

// A row's signature kind, 0 to 36: the number and kinds of its arguments.
using HostSignatureKind = std::int32_t;

// Argument kinds a signature names; each accepts only that value kind (an Int
// is no Float, Nil is no String).
enum class HostArgKind : std::uint8_t { Int, Float, String, Dict };

// The capacity of the argument array inside a signature, set by the longest entry of the list,
// IIIIIIIII with nine Ints. A tenth letter would make fromLetters write to slot 9 of a nine-slot
// array. That is not allowed in a constant expression, so building kHostSignatures would stop the
// compilation instead of corrupting memory. Raise this number before adding a longer kind.
inline constexpr std::size_t kMaxHostArgs = 9;

// A signature in decoded form, so that a check can walk argument kinds instead of parsing letters.
// As an example, the entry SI becomes kind 6, count 2, args String then Int, and the text "
// expected (String, Int)". It is an aggregate, and fromLetters fills it by position in the order
// kind, count, args, text, followsReference. Moving or inserting a field therefore means changing
// that initialiser too.
struct HostSignature {
    // Repeats the entry's own position in kHostSignatures. The table is indexed by kind without
    // searching, so this copy exists to let hostSignaturesAreOrdered prove that position and
    // number agree.
    HostSignatureKind kind = 0;
    // How many slots of args are in use, from the left. It is the number of letters in the entry's
    // name, with 0 for None, and argumentCount hands it out as the arity.
    std::uint32_t count = 0;
    // Slots from count onwards hold the zero value, which is HostArgKind::Int because Int is the
    // first enumerator. An unused slot thus looks exactly like a real Int argument: S and a
    // hypothetical S followed by eight Ints differ in count alone. Read this array through count
    // and not through its size.
    std::array<HostArgKind, kMaxHostArgs> args{};
    // Appended to "module.function" in the mismatch error. Kinds 32 to 36 have
    // none: their errors end after the function name.
    std::string_view text;
    // The check and the conversions follow one Ref link to a live target.
    bool followsReference = false;
};

// One row per signature kind, named by its argument kinds in order (I Int,
// F Float, S String, D Dict<String, String>; None takes nothing):
//   X(letters, kind, text, follows a Ref)
// The arguments are read from the letters, so a name cannot disagree with
// what it checks; the text is checked against them below.
// clang-format off
#define VH_HOST_SIGNATURE_LIST(X)                                                                                      \
    X(None, 0, " expected ()", false)                                                                                  \
    X(S, 1, " expected (String)", false)                                                                               \
    X(SS, 2, " expected (String, String)", false)                                                                      \
    X(SSS, 3, " expected (String, String, String)", false)                                                             \
    X(SSSSS, 4, " expected (String, String, String, String, String)", false)                                           \
    X(SSSSSSS, 5, " expected (String, String, String, String, String, String, String)", false)                         \
    X(SI, 6, " expected (String, Int)", false)                                                                         \
    X(IS, 7, " expected (Int, String)", false)                                                                         \
    X(ISS, 8, " expected (Int, String, String)", false)                                                                \
    X(I, 9, " expected (Int)", false)                                                                                  \
    X(II, 10, " expected (Int, Int)", false)                                                                           \
    X(IIS, 11, " expected (Int, Int, String)", false)                                                                  \
    X(III, 12, " expected (Int, Int, Int)", false)                                                                     \
    X(IIIS, 13, " expected (Int, Int, Int, String)", false)                                                            \
    X(IIII, 14, " expected (Int, Int, Int, Int)", false)                                                               \
    X(IIIII, 15, " expected (Int, Int, Int, Int, Int)", false)                                                         \
    X(IIIIII, 16, " expected (Int, Int, Int, Int, Int, Int)", false)                                                   \
    X(IIIIIII, 17, " expected (Int, Int, Int, Int, Int, Int, Int)", false)                                             \
    X(IIIIIIII, 18, " expected (Int, Int, Int, Int, Int, Int, Int, Int)", false)                                       \
    X(IIIIIIIII, 19, " expected (Int, Int, Int, Int, Int, Int, Int, Int, Int)", false)                                 \
    X(IIIIIIIS, 20, " expected (Int, Int, Int, Int, Int, Int, Int, String)", false)                                    \
    X(SIIS, 21, " expected (String, Int, Int, String)", false)                                                         \
    X(F, 22, " expected (Float)", false)                                                                               \
    X(FF, 23, " expected (Float, Float)", false)                                                                       \
    X(FFF, 24, " expected (Float, Float, Float)", false)                                                               \
    X(FFFF, 25, " expected (Float, Float, Float, Float)", false)                                                       \
    X(FFFFI, 26, " expected (Float, Float, Float, Float, Int)", false)                                                 \
    X(FFFI, 27, " expected (Float, Float, Float, Int)", false)                                                         \
    X(FFFFFI, 28, " expected (Float, Float, Float, Float, Float, Int)", false)                                         \
    X(D, 29, " expected (Dict<String, String>)", true)                                                                 \
    X(SSSF, 30, " expected (String, String, String, Float)", true)                                                     \
    X(IIIF, 31, " expected (Int, Int, Int, Float)", false)                                                             \
    X(FI, 32, "", false)                                                                                               \
    X(FFI, 33, "", false)                                                                                              \
    X(FFFS, 34, "", false)                                                                                             \
    X(SFF, 35, "", false)                                                                                              \
    X(IF, 36, "", false)
// clang-format on

// Rows name their signature kind through these: HostSig::IIII is four Ints.
namespace HostSig {
// Turns one list entry into one constant, for example IIII into a HostSignatureKind named IIII
// with the value 14. The trailing dots swallow the text and the reference flag, which play no part
// here. The commas inside a text do not split it, since a string literal is a single macro
// argument. Because the letters become an identifier, listing the same letters twice is a
// redefinition error, and the empty argument list needs a word of its own, None.
#define VH_HOST_SIGNATURE_NAME(letters, kind, ...) inline constexpr HostSignatureKind letters = kind;
// First of two expansions of the list; the second builds kHostSignatures. The values come from the
// number written in the entry and not from its place, so a repeated or skipped number still
// compiles at this point and is caught later by hostSignaturesAreOrdered. The helper macro is
// undefined straight after use, while VH_HOST_SIGNATURE_LIST stays defined for whoever includes
// this header.
VH_HOST_SIGNATURE_LIST(VH_HOST_SIGNATURE_NAME)
#undef VH_HOST_SIGNATURE_NAME
}  // namespace HostSig

namespace HostSignatureDetail {

// Decodes the name of a list entry into argument kinds, one letter to one argument, from left to
// right. FFFI with kind 27 gives Float, Float, Float, Int and a count of 4. The text is stored as
// given and is not compared here; textSaysArguments does that later. Both views must outlive the
// signature. The table meets this by passing string literals, which live as long as the program.
constexpr HostSignature fromLetters(HostSignatureKind kind, std::string_view letters, std::string_view text,
                                    bool followsReference) {
    // Starts with a count of 0 and zeroed slots, so the loop can use the count as its write
    // position. The empty braces give args a value in every slot, including the ones the letters
    // do not reach, which lets the finished signature be stored as a constant.
    HostSignature s{kind, 0, {}, text, followsReference};
    // None is a word and not a string of letters, so it has to be recognised before the loop. Read
    // letter by letter it would give four arguments: N, o, n and e each match no tested letter and
    // would fall through to Dict.
    if (letters == "None") {
        return s;
    }
    // The loop runs over a string_view, whose length leaves out the terminating zero of the
    // literal. Looping over the literal array itself would visit that zero too and add one Dict
    // too many to the signature.
    for (char c : letters) {
        // The post-increment writes to the current slot and then moves the count on, so when the
        // loop ends the count equals the number of letters. For SIIS the slots 0 to 3 become
        // String, Int, Int, String and the count ends at 4. The last branch takes D and also any
        // letter the first three tests do not know. A new letter thus needs its own branch here,
        // or it is read as Dict. A wrong reading shows up against the entry's text, but the kinds
        // with an empty text have no such second opinion.
        s.args[s.count++] = c == 'I'   ? HostArgKind::Int
                            : c == 'F' ? HostArgKind::Float
                            : c == 'S' ? HostArgKind::String
                                       : HostArgKind::Dict;
    }
    return s;
}

// Gives the wording that a signature text must use for one argument. textSaysArguments compares
// these words with the text character by character, so a change in spelling here has to be made in
// each text of the list that names the kind, and the other way round. Otherwise the static
// assertion below stops the build.
constexpr std::string_view argKindText(HostArgKind kind) {
    // There is no default case on purpose of coverage: compilers that warn about unhandled
    // enumerators can then point here when HostArgKind gains a new one.
    switch (kind) {
        case HostArgKind::Int:
            return "Int";
        case HostArgKind::Float:
            return "Float";
        case HostArgKind::String:
            return "String";
        case HostArgKind::Dict:
            // This wording contains a comma and a blank itself. A text therefore cannot be split
            // at ", " to find its arguments, because a single Dict would count as two. It is the
            // reason textSaysArguments consumes whole expected pieces from the front.
            return "Dict<String, String>";
    }
    // Reached for a value without a case above. The empty result matches the front of any text and
    // consumes nothing, so if a new kind were left out of the switch, its word would remain in the
    // text and the comparison would fail at the next separator or at the closing bracket.
    return "";
}

// " expected (Int, String)" for the arguments, read off the text in order.
constexpr bool textSaysArguments(const HostSignature& s) {
    // A private copy of the view, used as a cursor: shortening it moves its start and leaves both
    // s.text and the characters untouched. What is left in it is the part of the text not yet
    // accounted for.
    std::string_view rest = s.text;
    // Consumes one expected piece from the front of rest. The capture is by reference because
    // successive calls have to continue where the previous one stopped; with a copy, each call
    // would start again at the beginning of the text.
    auto take = [&rest](std::string_view expected) {
        // The prefix test also proves that rest is at least as long as the expected piece. That is
        // the precondition of remove_prefix below, whose behaviour is undefined when it is asked
        // to drop more characters than there are.
        if (!rest.starts_with(expected)) {
            // A mismatch leaves rest as it was. The callers here give up at the first failure, so
            // no piece is tried a second time.
            return false;
        }
        rest.remove_prefix(expected.size());
        return true;
    };
    // The leading blank belongs to the text because the text is appended directly to
    // "module.function". Traced for IS: after this step "Int, String)" is left, the first round
    // leaves ", String)", the second leaves ")", and the final step leaves nothing, so the result
    // is true.
    if (!take(" expected (")) {
        return false;
    }
    // For None the count is 0 and the loop does not run. Its text " expected ()" has then been cut
    // to ")" and goes straight to the closing test.
    for (std::uint32_t i = 0; i < s.count; ++i) {
        // The order of the two calls matters since both move the cursor: first the separator, then
        // the word. The separator is asked for from the second argument on, and short-circuit
        // evaluation keeps take from being called for it when i is 0. A text with a missing blank,
        // such as "(Int,Int)", fails here at i equal to 1.
        if ((i > 0 && !take(", ")) || !take(argKindText(s.args[i]))) {
            return false;
        }
    }
    return take(")") && rest.empty();
}

}  // namespace HostSignatureDetail

// The signature table, in which the position is the kind: kHostSignatures[14] is IIII. The
// stringised entry name feeds fromLetters, so the constant in HostSig and the decoded arguments
// come from the same letters. The size is written out and must grow with the list. One entry too
// many does not compile, and one too few leaves a default signature of kind 0 at the end, which
// hostSignaturesAreOrdered rejects because the position there is not 0. The outer braces belong to
// std::array and the inner ones to the array it wraps.
inline constexpr std::array<HostSignature, 37> kHostSignatures = {{
#define VH_HOST_SIGNATURE_ROW(letters, kind, text, followsReference) \
    HostSignatureDetail::fromLetters(kind, #letters, text, followsReference),
    VH_HOST_SIGNATURE_LIST(VH_HOST_SIGNATURE_ROW)
#undef VH_HOST_SIGNATURE_ROW
}};

// Proves the rules that users of the table depend on: position equals kind, the count fits the
// array, and the text agrees with the letters. Being consteval, it can run during compilation
// alone and costs nothing in the program. It answers a plain true or false, so a failed build does
// not say which entry broke a rule; look at the entries changed last.
consteval bool hostSignaturesAreOrdered() {
    // The counter is at once the position under test and the kind expected there, so the entries
    // have to be numbered from 0 without gaps or repeats.
    for (std::size_t i = 0; i < kHostSignatures.size(); ++i) {
        const HostSignature& s = kHostSignatures[i];
        // A kind is used as an index without a search, so an entry in the wrong place would
        // silently give its neighbour's arguments to the rows that use it. If the lines of II and
        // IIS were exchanged, position 10 would hold kind 11 and the build would stop here. The
        // cast brings the unsigned counter to the signed type of the kind, which avoids a
        // comparison of mixed signs.
        if (s.kind != static_cast<HostSignatureKind>(i) || s.count > kMaxHostArgs) {
            return false;
        }
        // Only the kinds up to 31 tell the script what they expected.
        if (s.text.empty() != (i >= 32) || (!s.text.empty() && !HostSignatureDetail::textSaysArguments(s))) {
            // Two separate faults in an entry end here. Positions 0 to 31 must have a text and
            // positions from 32 on must have none, and a text that exists must name exactly the
            // arguments the letters give. It follows that a kind added at the end, as number 37,
            // is held to the empty text as well. To give it a text, the limit in this condition
            // has to be reworked along with the entry.
            return false;
        }
    }
    // Reached once the whole table has passed, which means that for a kind from 0 to 36 the lookup
    // kHostSignatures[kind] can be used without comparing the stored kind again.
    return true;
}
// Runs in each source file that includes this header, so an inconsistent list cannot get into a
// build by way of a file that skips the test. It has to come after the table, whose values it
// reads.
static_assert(hostSignaturesAreOrdered());

// ---- result kinds -------------------------------------------------------

// What a row's function gives the script. Void members answer Bool.
enum class HostResultKind : std::uint32_t { Bool = 0, Int = 1, Float = 2, String = 3, StringOrNil = 4 };

// Rows name their result kind through these.
namespace HostResult {
// These constants are plain unsigned numbers because the row stores its result kind as one, and a
// scoped enumerator does not turn into an integer without a cast. Deriving them from
// HostResultKind keeps the two in step: renumbering an enumerator there changes the rows with it.
inline constexpr std::uint32_t Bool = static_cast<std::uint32_t>(HostResultKind::Bool);
inline constexpr std::uint32_t Int = static_cast<std::uint32_t>(HostResultKind::Int);
// A row gives back one value, so a position comes either as separate Float rows, as with
// entity.getPosX, getPosY and getPosZ, or as one String row such as entity.getPosStr.
inline constexpr std::uint32_t Float = static_cast<std::uint32_t>(HostResultKind::Float);
// Used where the answer is text and also where several values have to travel in the single result,
// as in the rows whose names end in Packed or Str and are marked with this kind. This is 3, while
// HostArgKind::String is 2.
inline constexpr std::uint32_t String = static_cast<std::uint32_t>(HostResultKind::String);
// Marks rows whose answer can be Nil in place of a String, for example game.readTextFile and
// ui.openFileDialog. It has no counterpart among the argument kinds. Changing a row between this
// and String changes what scripts must be ready to receive, even though both carry text.
inline constexpr std::uint32_t StringOrNil = static_cast<std::uint32_t>(HostResultKind::StringOrNil);
}  // namespace HostResult

// ---- rows ---------------------------------------------------------------

struct HostApiSpecRow {
    // The module as scripts write it, which need not be the group name in member: "thread" rows
    // call the threading group and "vhbspfps" rows the bspFps group. It points to a string
    // literal, so it lives as long as the program, but comparing two such pointers with ==
    // compares addresses. Compare the characters instead.
    const char* module;
    // Unique together with the module and not on its own: entity, entity2d and effects each have a
    // "destroy". A repeated pair would be refused during registration, and since registration ends
    // at a refusal, the rows after the repeat would be missing too. The name can differ from the
    // member, as with animation.play, which leads to renderer.playSpriteAnimation.
    const char* function;
    // Position of the row's signature in kHostSignatures. The type is an alias for a plain
    // integer, so the language itself does not object to a constant from the wrong group:
    // HostSig::S and HostResult::Int are both 1. Keep the column order in mind when adding a row,
    // as the fields are filled by position.
    HostSignatureKind signatureKind;  // a HostSig
    // Numeric value of a HostResultKind, which tells how the member's return value is handed to
    // the script. Rows that share a host index also share this value: window.getWidth,
    // engine.getWindowWidth and engine.getWidth all use index 7 and all answer Int.
    std::uint32_t resultKind;         // a HostResult
    // Selects the entry to call and stands for more than the member name. Indices 293 and 295 both
    // name notification.addObserver, yet 293 takes two Strings and 295 takes a Dict, so the member
    // alone would not tell how to convert the arguments. Indices also repeat, as 18 does for
    // renderer.drawRect and the two drawBoxClamped rows, and they do not rise along the table. The
    // row's position therefore says nothing about its index.
    std::uint64_t hostIndex;          // 0 to kHostIndexCount - 1
    // "group.member" of HostApi that the host index calls; host_index_map.h
    // fails to compile when the entry at hostIndex calls another member.
    std::string_view member{};
    // The pair has no dense ids, so programs reach it only by name. Without
    // this mark, a pair missing from the dense id table fails to compile.
    bool byNameOnly = false;
};

// A readable name for the last field of a row, where a bare true would not explain itself. The
// fields are positional, so a row that uses it must also write its member first. The mark belongs
// to the pair of module and function and is not inherited through a shared host index:
// game.platform and engine.platform both lead to index 3 and each carries it.
inline constexpr bool kByNameOnly = true;

// Number of distinct host indices, which is smaller than the number of rows because of the
// aliases. Of the 471 rows, 8 in "animation", 22 in "engine" and renderer.drawBoxClamped reuse an
// index, and 471 - 31 = 440. A new function takes the next free index, 440, and raises this to
// 441; a new alias leaves it alone. Either way the size of kHostApiSpecRows grows by one. If that
// size is too small the table does not compile, and if it is too large the extra rows have null
// names.
inline constexpr std::size_t kHostIndexCount = 440;

// Registration order; a refusal stops registration at its row.
inline constexpr std::array<HostApiSpecRow, 471> kHostApiSpecRows = {{
    {"renderer", "setClearColor", HostSig::IIII, HostResult::Bool, 17, "renderer.setClearColor"},
    {"renderer", "drawRect", HostSig::IIII, HostResult::Bool, 18, "renderer.drawRect"},
    {"renderer", "drawRectRGBA", HostSig::IIIIIIII, HostResult::Bool, 19, "renderer.drawRectRGBA"},
    {"renderer", "drawFilledRectRGBA", HostSig::IIIIIIII, HostResult::Bool, 20, "renderer.drawFilledRectRGBA"},
    {"renderer", "drawFilledCircleRGBA", HostSig::IIIIIII, HostResult::Bool, 21, "renderer.drawFilledCircleRGBA",
     kByNameOnly},
    {"renderer", "drawCircleRGBA", HostSig::IIIIIII, HostResult::Bool, 22, "renderer.drawCircleRGBA", kByNameOnly},
    {"renderer", "drawBoxClamped", HostSig::IIII, HostResult::Bool, 18, "renderer.drawRect"},
    {"renderer", "drawBackground", HostSig::S, HostResult::Bool, 26, "renderer.drawBackground"},
    {"renderer", "textureCacheStats", HostSig::None, HostResult::String, 27, "renderer.textureCacheStats"},
    {"renderer", "createTexture", HostSig::III, HostResult::Int, 28, "renderer.createTexture"},
    {"renderer", "destroyTexture", HostSig::I, HostResult::Bool, 29, "renderer.destroyTexture"},
    {"renderer", "updateTextureRgba", HostSig::IS, HostResult::Bool, 30, "renderer.updateTextureRgba"},
    {"renderer", "updateTextureRgbaFromAtlas", HostSig::IIIIIIIS, HostResult::Bool, 31,
     "renderer.updateTextureRgbaFromAtlas"},
    {"renderer", "setRenderTarget", HostSig::I, HostResult::Bool, 32, "renderer.setRenderTarget"},
    {"renderer", "clearRGBA", HostSig::IIII, HostResult::Bool, 33, "renderer.clearRGBA"},
    {"renderer", "setBlendMode", HostSig::I, HostResult::Bool, 34, "renderer.setBlendMode"},
    {"renderer", "drawTexture", HostSig::IIIII, HostResult::Bool, 35, "renderer.drawTexture"},
    {"renderer", "drawTextureRegion", HostSig::IIIIIII, HostResult::Bool, 36, "renderer.drawTextureRegion"},
    {"renderer", "drawTextureRegionScaled", HostSig::IIIIIIIII, HostResult::Bool, 37,
     "renderer.drawTextureRegionScaled"},
    {"renderer", "loadFont", HostSig::SI, HostResult::Int, 38, "renderer.loadFont"},
    {"renderer", "unloadFont", HostSig::I, HostResult::Bool, 39, "renderer.unloadFont"},
    {"renderer", "drawText", HostSig::IIIS, HostResult::Bool, 40, "renderer.drawText"},
    {"renderer", "drawTextRGBA", HostSig::IIIIIIIS, HostResult::Bool, 41, "renderer.drawTextRGBA"},
    {"renderer", "measureText", HostSig::IS, HostResult::Int, 42, "renderer.measureText"},
    {"renderer", "measureTextHeight", HostSig::IS, HostResult::Int, 43, "renderer.measureTextHeight"},
    {"renderer", "setCameraTopLeft", HostSig::II, HostResult::Bool, 44, "renderer.setCameraTopLeft"},
    {"renderer", "setCameraTopLeftZoom", HostSig::III, HostResult::Bool, 45, "renderer.setCameraTopLeftZoom"},
    {"renderer", "setCameraTopLeftZoomXY", HostSig::IIII, HostResult::Bool, 46, "renderer.setCameraTopLeftZoomXY",
     kByNameOnly},
    {"renderer", "resetCamera", HostSig::None, HostResult::Bool, 47, "renderer.resetCamera"},
    {"renderer", "setClipRect", HostSig::IIII, HostResult::Bool, 48, "renderer.setClipRect"},
    {"renderer", "resetClipRect", HostSig::None, HostResult::Bool, 49, "renderer.resetClipRect"},
    {"animation", "loadSpriteSheet", HostSig::S, HostResult::Int, 63, "renderer.loadSpriteSheet"},
    {"animation", "loadSpriteSheetNamed", HostSig::S, HostResult::Int, 64, "renderer.loadSpriteSheetNamed"},
    {"animation", "loadSpriteSheetPacked", HostSig::SS, HostResult::Int, 65, "renderer.loadSpriteSheetPacked"},
    {"animation", "destroySpriteSheet", HostSig::I, HostResult::Bool, 66, "renderer.destroySpriteSheet"},
    {"animation", "createSprite", HostSig::I, HostResult::Int, 67, "renderer.createSprite"},
    {"animation", "destroySprite", HostSig::I, HostResult::Bool, 68, "renderer.destroySprite"},
    {"animation", "play", HostSig::IS, HostResult::Bool, 69, "renderer.playSpriteAnimation"},
    {"animation", "update", HostSig::II, HostResult::Bool, 70, "renderer.updateSprite"},
    {"renderer", "loadTileMap", HostSig::S, HostResult::Int, 50, "renderer.loadTileMap"},
    {"renderer", "destroyTileMap", HostSig::I, HostResult::Bool, 51, "renderer.destroyTileMap"},
    {"renderer", "bakeTileMap", HostSig::I, HostResult::Bool, 52, "renderer.bakeTileMap"},
    {"renderer", "drawTileMap", HostSig::IIIII, HostResult::Bool, 53, "renderer.drawTileMap"},
    {"renderer", "createTileMap", HostSig::IIIII, HostResult::Int, 54, "renderer.createTileMap"},
    {"renderer", "setTileRegion", HostSig::IIIIII, HostResult::Bool, 55, "renderer.setTileRegion"},
    {"renderer", "drawTileMapBaked", HostSig::I, HostResult::Bool, 56, "renderer.drawTileMapBaked"},
    {"renderer", "bakeTileMapTile", HostSig::III, HostResult::Bool, 57, "renderer.bakeTileMapTile"},
    {"renderer", "setTile", HostSig::IIII, HostResult::Bool, 58, "renderer.setTile"},
    {"renderer", "setTileOnLayer", HostSig::IIIII, HostResult::Bool, 59, "renderer.setTileOnLayer"},
    {"renderer", "addTileAnimation", HostSig::II, HostResult::Bool, 60, "renderer.addTileAnimation", kByNameOnly},
    {"renderer", "addTileAnimationFrame", HostSig::IIIF, HostResult::Bool, 61, "renderer.addTileAnimationFrame",
     kByNameOnly},
    {"renderer", "drawTileMapAnimated", HostSig::IIIII, HostResult::Bool, 62, "renderer.drawTileMapAnimated",
     kByNameOnly},
    {"renderer", "loadSpriteSheet", HostSig::S, HostResult::Int, 63, "renderer.loadSpriteSheet"},
    {"renderer", "loadSpriteSheetNamed", HostSig::S, HostResult::Int, 64, "renderer.loadSpriteSheetNamed"},
    {"renderer", "loadSpriteSheetPacked", HostSig::SS, HostResult::Int, 65, "renderer.loadSpriteSheetPacked"},
    {"renderer", "destroySpriteSheet", HostSig::I, HostResult::Bool, 66, "renderer.destroySpriteSheet"},
    {"renderer", "createSprite", HostSig::I, HostResult::Int, 67, "renderer.createSprite"},
    {"renderer", "destroySprite", HostSig::I, HostResult::Bool, 68, "renderer.destroySprite"},
    {"renderer", "playSpriteAnimation", HostSig::IS, HostResult::Bool, 69, "renderer.playSpriteAnimation"},
    {"renderer", "updateSprite", HostSig::II, HostResult::Bool, 70, "renderer.updateSprite"},
    {"renderer", "drawSprite", HostSig::III, HostResult::Bool, 71, "renderer.drawSprite"},
    {"renderer", "drawSpriteScaled", HostSig::IIIII, HostResult::Bool, 72, "renderer.drawSpriteScaled"},
    {"renderer", "drawSpriteWorld", HostSig::IIIII, HostResult::Bool, 73, "renderer.drawSpriteWorld"},
    {"renderer", "drawSpriteRotated", HostSig::IIIF, HostResult::Bool, 74, "renderer.drawSpriteRotated"},
    {"window", "getWidth", HostSig::None, HostResult::Int, 7, "window.getWidth"},
    {"window", "getHeight", HostSig::None, HostResult::Int, 8, "window.getHeight"},
    {"window", "setTitle", HostSig::S, HostResult::Bool, 9, "window.setTitle"},
    {"window", "setCursorVisible", HostSig::I, HostResult::Bool, 10, "window.setCursorVisible", kByNameOnly},
    {"window", "getDisplayModeCount", HostSig::None, HostResult::Int, 11, "window.getDisplayModeCount", kByNameOnly},
    {"window", "getDisplayModeWidth", HostSig::I, HostResult::Int, 12, "window.getDisplayModeWidth", kByNameOnly},
    {"window", "getDisplayModeHeight", HostSig::I, HostResult::Int, 13, "window.getDisplayModeHeight", kByNameOnly},
    {"window", "getDisplayModeHz", HostSig::I, HostResult::Int, 14, "window.getDisplayModeHz", kByNameOnly},
    {"window", "getVideoMode", HostSig::None, HostResult::Int, 15, "window.getVideoMode", kByNameOnly},
    {"window", "applyVideoMode", HostSig::III, HostResult::Bool, 16, "window.applyVideoMode", kByNameOnly},
    {"game", "log", HostSig::S, HostResult::Bool, 0, "game.log"},
    {"game", "quit", HostSig::None, HostResult::Bool, 1, "game.quit"},
    {"game", "getFps", HostSig::None, HostResult::Int, 2, "game.getFps"},
    {"game", "platform", HostSig::None, HostResult::Int, 3, "game.platform", kByNameOnly},
    {"game", "isSource", HostSig::None, HostResult::Bool, 4, "game.isSource"},
    {"game", "readTextFile", HostSig::S, HostResult::StringOrNil, 5, "game.readTextFile"},
    {"game", "writeTextFile", HostSig::SS, HostResult::Bool, 6, "game.writeTextFile"},
    {"game", "mountAssetPack", HostSig::S, HostResult::Bool, 275, "game.mountAssetPack"},
    {"game", "readAssetBytes", HostSig::S, HostResult::StringOrNil, 276, "game.readAssetBytes"},
    {"game", "crc32Asset", HostSig::S, HostResult::Int, 277, "game.crc32Asset"},
    {"game", "getSteamId", HostSig::None, HostResult::String, 278, "game.getSteamId"},
    {"game", "requestNextBytecode", HostSig::S, HostResult::Bool, 279, "game.requestNextBytecode"},
    {"game", "validateBytecode", HostSig::S, HostResult::Int, 280, "game.validateBytecode"},
    {"game", "loadSpriteRgbaPacked", HostSig::S, HostResult::StringOrNil, 23, "game.loadSpriteRgbaPacked"},
    {"game", "loadSpriteRgbaPackedDoc", HostSig::SS, HostResult::StringOrNil, 24, "game.loadSpriteRgbaPackedDoc"},
    {"game", "saveSpriteRgba", HostSig::SIIS, HostResult::Bool, 25, "game.saveSpriteRgba"},
    {"audio", "loadSound", HostSig::S, HostResult::Int, 75, "audio.loadSound"},
    {"audio", "unloadSound", HostSig::I, HostResult::Bool, 76, "audio.unloadSound"},
    {"audio", "playSound", HostSig::I, HostResult::Bool, 77, "audio.playSound"},
    {"audio", "playSoundEx", HostSig::IIIF, HostResult::Bool, 78, "audio.playSoundEx", kByNameOnly},
    {"audio", "stopSound", HostSig::I, HostResult::Bool, 79, "audio.stopSound"},
    {"audio", "loadMusic", HostSig::S, HostResult::Int, 80, "audio.loadMusic"},
    {"audio", "unloadMusic", HostSig::I, HostResult::Bool, 81, "audio.unloadMusic"},
    {"audio", "playMusic", HostSig::II, HostResult::Bool, 82, "audio.playMusic"},
    {"audio", "stopMusic", HostSig::I, HostResult::Bool, 83, "audio.stopMusic"},
    {"audio", "setMusicVolume", HostSig::I, HostResult::Bool, 84, "audio.setMusicVolume", kByNameOnly},
    {"audio", "setSoundVolume", HostSig::I, HostResult::Bool, 85, "audio.setSoundVolume", kByNameOnly},
    {"thread", "loadSound", HostSig::S, HostResult::Int, 86, "threading.loadSound"},
    {"thread", "unloadSound", HostSig::I, HostResult::Int, 87, "threading.unloadSound"},
    {"thread", "loadMusic", HostSig::S, HostResult::Int, 88, "threading.loadMusic"},
    {"thread", "unloadMusic", HostSig::I, HostResult::Int, 89, "threading.unloadMusic"},
    {"thread", "preloadTexture", HostSig::S, HostResult::Int, 90, "threading.preloadTexture"},
    {"thread", "unloadTexture", HostSig::S, HostResult::Int, 91, "threading.unloadTexture"},
    {"thread", "isDone", HostSig::I, HostResult::Bool, 92, "threading.isDone"},
    {"thread", "wait", HostSig::I, HostResult::Bool, 93, "threading.wait"},
    {"thread", "result", HostSig::I, HostResult::Int, 94, "threading.result"},
    {"thread", "error", HostSig::I, HostResult::String, 95, "threading.error"},
    {"thread", "blob", HostSig::I, HostResult::String, 96, "threading.blob"},
    {"thread", "rect", HostSig::I, HostResult::String, 97, "threading.rect"},
    {"thread", "progress", HostSig::I, HostResult::Int, 98, "threading.progress"},
    {"thread", "forget", HostSig::I, HostResult::Bool, 99, "threading.forget"},
    {"thread", "floodFillRgbaPacked", HostSig::S, HostResult::Int, 100, "threading.floodFillRgbaPacked"},
    {"thread", "gradientFillRgbaPacked", HostSig::S, HostResult::Int, 101, "threading.gradientFillRgbaPacked"},
    {"thread", "polygonFillRgbaPacked", HostSig::S, HostResult::Int, 102, "threading.polygonFillRgbaPacked"},
    {"thread", "polygonOutlineRgbaPacked", HostSig::S, HostResult::Int, 103, "threading.polygonOutlineRgbaPacked"},
    {"thread", "rectFillRgbaPacked", HostSig::S, HostResult::Int, 104, "threading.rectFillRgbaPacked"},
    {"thread", "circleFillRgbaPacked", HostSig::S, HostResult::Int, 105, "threading.circleFillRgbaPacked"},
    {"thread", "roundedRectFillRgbaPacked", HostSig::S, HostResult::Int, 106, "threading.roundedRectFillRgbaPacked"},
    {"engine", "log", HostSig::S, HostResult::Bool, 0, "game.log"},
    {"engine", "quit", HostSig::None, HostResult::Bool, 1, "game.quit"},
    {"engine", "getFps", HostSig::None, HostResult::Int, 2, "game.getFps"},
    {"engine", "platform", HostSig::None, HostResult::Int, 3, "game.platform", kByNameOnly},
    {"engine", "isSource", HostSig::None, HostResult::Bool, 4, "game.isSource"},
    {"engine", "setClearColor", HostSig::IIII, HostResult::Bool, 17, "renderer.setClearColor"},
    {"engine", "drawRectRGBA", HostSig::IIIIIIII, HostResult::Bool, 19, "renderer.drawRectRGBA"},
    {"engine", "drawFilledRectRGBA", HostSig::IIIIIIII, HostResult::Bool, 20, "renderer.drawFilledRectRGBA"},
    {"engine", "drawFilledCircleRGBA", HostSig::IIIIIII, HostResult::Bool, 21, "renderer.drawFilledCircleRGBA",
     kByNameOnly},
    {"engine", "drawCircleRGBA", HostSig::IIIIIII, HostResult::Bool, 22, "renderer.drawCircleRGBA", kByNameOnly},
    {"engine", "drawBackground", HostSig::S, HostResult::Bool, 26, "renderer.drawBackground"},
    {"engine", "loadFont", HostSig::SI, HostResult::Int, 38, "renderer.loadFont"},
    {"engine", "unloadFont", HostSig::I, HostResult::Bool, 39, "renderer.unloadFont"},
    {"engine", "drawText", HostSig::IIIS, HostResult::Bool, 40, "renderer.drawText"},
    {"engine", "drawTextRGBA", HostSig::IIIIIIIS, HostResult::Bool, 41, "renderer.drawTextRGBA"},
    {"engine", "measureText", HostSig::IS, HostResult::Int, 42, "renderer.measureText"},
    {"engine", "measureTextHeight", HostSig::IS, HostResult::Int, 43, "renderer.measureTextHeight"},
    {"engine", "getWindowWidth", HostSig::None, HostResult::Int, 7, "window.getWidth"},
    {"engine", "getWindowHeight", HostSig::None, HostResult::Int, 8, "window.getHeight"},
    {"engine", "getWidth", HostSig::None, HostResult::Int, 7, "window.getWidth"},
    {"engine", "getHeight", HostSig::None, HostResult::Int, 8, "window.getHeight"},
    {"engine", "drawBoxClamped", HostSig::IIII, HostResult::Bool, 18, "renderer.drawRect"},
    {"ui", "createWindow", HostSig::S, HostResult::Int, 107, "ui.createWindow"},
    {"ui", "createConsoleWindow", HostSig::I, HostResult::Int, 108, "ui.createConsoleWindow"},
    {"ui", "consoleAppend", HostSig::IS, HostResult::Bool, 109, "ui.consoleAppend"},
    {"ui", "consoleClear", HostSig::I, HostResult::Bool, 110, "ui.consoleClear"},
    {"ui", "consoleSetStatus", HostSig::IS, HostResult::Bool, 111, "ui.consoleSetStatus"},
    {"ui", "consoleGetText", HostSig::I, HostResult::String, 112, "ui.consoleGetText"},
    {"ui", "clipboardSetText", HostSig::S, HostResult::Bool, 113, "ui.clipboardSetText"},
    {"ui", "setWindowTitle", HostSig::IS, HostResult::Bool, 114, "ui.setWindowTitle"},
    {"ui", "colorPickerDialog", HostSig::SS, HostResult::StringOrNil, 115, "ui.colorPickerDialog"},
    {"ui", "confirm", HostSig::SS, HostResult::Bool, 116, "ui.confirm"},
    {"ui", "confirm3", HostSig::SSSSS, HostResult::Int, 117, "ui.confirm3"},
    {"ui", "comboDialog", HostSig::SSSSSSS, HostResult::String, 118, "ui.comboDialog"},
    {"ui", "twoInputDialog", HostSig::SSSSSSS, HostResult::String, 119, "ui.twoInputDialog"},
    {"ui", "promptText", HostSig::SSS, HostResult::StringOrNil, 120, "ui.promptText"},
    {"ui", "setTheme", HostSig::S, HostResult::Bool, 121, "ui.setTheme"},
    {"ui", "openFileDialog", HostSig::SS, HostResult::StringOrNil, 122, "ui.openFileDialog"},
    {"ui", "saveFileDialog", HostSig::SS, HostResult::StringOrNil, 123, "ui.saveFileDialog"},
    {"ui", "createButton", HostSig::IS, HostResult::Int, 124, "ui.createButton"},
    {"ui", "createToolbar", HostSig::I, HostResult::Int, 125, "ui.createToolbar"},
    {"ui", "toolbarAddSpriteButton", HostSig::ISS, HostResult::Int, 126, "ui.toolbarAddSpriteButton"},
    {"ui", "toolbarAddSeparator", HostSig::I, HostResult::Bool, 127, "ui.toolbarAddSeparator"},
    {"ui", "isHovered", HostSig::I, HostResult::Bool, 128, "ui.isHovered"},
    {"ui", "createMenuBar", HostSig::I, HostResult::Int, 129, "ui.createMenuBar"},
    {"ui", "addMenu", HostSig::IS, HostResult::Int, 130, "ui.addMenu"},
    {"ui", "addMenuItem", HostSig::IS, HostResult::Int, 131, "ui.addMenuItem"},
    {"ui", "addSubMenu", HostSig::IS, HostResult::Int, 132, "ui.addSubMenu"},
    {"ui", "createLabel", HostSig::IS, HostResult::Int, 133, "ui.createLabel"},
    {"ui", "createTextInput", HostSig::IS, HostResult::Int, 134, "ui.createTextInput"},
    {"ui", "createDropdown", HostSig::I, HostResult::Int, 135, "ui.createDropdown"},
    {"ui", "createTabView", HostSig::I, HostResult::Int, 136, "ui.createTabView"},
    {"ui", "tabViewSetCloseIcon", HostSig::ISS, HostResult::Bool, 137, "ui.tabViewSetCloseIcon"},
    {"ui", "tabViewSetAutoSize", HostSig::II, HostResult::Bool, 138, "ui.tabViewSetAutoSize"},
    {"ui", "tabViewGetHeaderHeight", HostSig::I, HostResult::Int, 139, "ui.tabViewGetHeaderHeight"},
    {"ui", "getAbsoluteFrame", HostSig::I, HostResult::String, 140, "ui.getAbsoluteFrame"},
    {"ui", "consumeTabCloseRequested", HostSig::I, HostResult::Int, 141, "ui.consumeTabCloseRequested"},
    {"ui", "createListBox", HostSig::I, HostResult::Int, 142, "ui.createListBox"},
    {"ui", "createGridView", HostSig::I, HostResult::Int, 143, "ui.createGridView"},
    {"ui", "addColorItem", HostSig::IIIII, HostResult::Bool, 144, "ui.addColorItem"},
    {"ui", "setGridItemSize", HostSig::III, HostResult::Bool, 145, "ui.setGridItemSize"},
    {"ui", "setGridSpacing", HostSig::II, HostResult::Bool, 146, "ui.setGridSpacing"},
    {"ui", "createTableView", HostSig::I, HostResult::Int, 153, "ui.createTableView"},
    {"ui", "createPropertyGrid", HostSig::I, HostResult::Int, 156, "ui.createPropertyGrid"},
    {"ui", "propertyGridClear", HostSig::I, HostResult::Bool, 157, "ui.propertyGridClear"},
    {"ui", "propertyGridSetData", HostSig::IS, HostResult::Bool, 158, "ui.propertyGridSetData"},
    {"ui", "propertyGridConsumeChanged", HostSig::I, HostResult::String, 159, "ui.propertyGridConsumeChanged"},
    {"ui", "createLayerListView", HostSig::I, HostResult::Int, 160, "ui.createLayerListView"},
    {"ui", "layerListSetData", HostSig::IS, HostResult::Bool, 161, "ui.layerListSetData"},
    {"ui", "layerListConsumeToggled", HostSig::I, HostResult::String, 162, "ui.layerListConsumeToggled"},
    {"ui", "createSlider", HostSig::I, HostResult::Int, 163, "ui.createSlider"},
    {"ui", "setSliderRange", HostSig::III, HostResult::Bool, 164, "ui.setSliderRange"},
    {"ui", "setSliderValue", HostSig::II, HostResult::Bool, 165, "ui.setSliderValue"},
    {"ui", "getSliderValue", HostSig::I, HostResult::Int, 166, "ui.getSliderValue"},
    {"ui", "clearItems", HostSig::I, HostResult::Bool, 167, "ui.clearItems"},
    {"ui", "addItem", HostSig::IS, HostResult::Bool, 168, "ui.addItem"},
    {"ui", "setTableRowHeight", HostSig::II, HostResult::Bool, 169, "ui.setTableRowHeight"},
    {"ui", "setTableRowText", HostSig::IIS, HostResult::Bool, 170, "ui.setTableRowText"},
    {"ui", "setSelectedIndex", HostSig::II, HostResult::Bool, 171, "ui.setSelectedIndex"},
    {"ui", "getSelectedIndex", HostSig::I, HostResult::Int, 172, "ui.getSelectedIndex"},
    {"ui", "getSelectedText", HostSig::I, HostResult::String, 173, "ui.getSelectedText"},
    {"ui", "consumeSelectionChanged", HostSig::I, HostResult::Bool, 174, "ui.consumeSelectionChanged"},
    {"ui", "consumeDoubleClicked", HostSig::I, HostResult::Bool, 175, "ui.consumeDoubleClicked"},
    {"ui", "setFrame", HostSig::IIIII, HostResult::Bool, 176, "ui.setFrame"},
    {"ui", "consumeClicked", HostSig::I, HostResult::Bool, 177, "ui.consumeClicked"},
    {"ui", "setText", HostSig::IS, HostResult::Bool, 178, "ui.setText"},
    {"ui", "setTextColor", HostSig::IIIII, HostResult::Bool, 179, "ui.setTextColor"},
    {"ui", "setFontHeader", HostSig::I, HostResult::Bool, 180, "ui.setFontHeader"},
    {"ui", "getText", HostSig::I, HostResult::String, 181, "ui.getText"},
    {"ui", "setPlaceholder", HostSig::IS, HostResult::Bool, 182, "ui.setPlaceholder"},
    {"ui", "consumeSubmitted", HostSig::I, HostResult::Bool, 183, "ui.consumeSubmitted"},
    {"ui", "requestFocus", HostSig::I, HostResult::Bool, 184, "ui.requestFocus"},
    {"ui", "clear", HostSig::None, HostResult::Bool, 185, "ui.clear"},
    {"ui", "pushModalWindow", HostSig::I, HostResult::Bool, 186, "ui.pushModalWindow"},
    {"ui", "popModalWindow", HostSig::None, HostResult::Bool, 187, "ui.popModalWindow"},
    {"ui", "setUseBitmapWindowFrames", HostSig::I, HostResult::Bool, 188, "ui.setUseBitmapWindowFrames"},
    {"ui", "getUseBitmapWindowFrames", HostSig::None, HostResult::Bool, 189, "ui.getUseBitmapWindowFrames"},
    {"ui", "setWindowFrameTexturePath", HostSig::S, HostResult::Bool, 190, "ui.setWindowFrameTexturePath"},
    {"ui", "getWindowFrameTexturePath", HostSig::None, HostResult::String, 191, "ui.getWindowFrameTexturePath"},
    {"ui", "setWindowFrameUsableRect", HostSig::IIII, HostResult::Bool, 192, "ui.setWindowFrameUsableRect"},
    {"ui", "getWindowFrameUsableU0", HostSig::None, HostResult::Int, 193, "ui.getWindowFrameUsableU0"},
    {"ui", "getWindowFrameUsableV0", HostSig::None, HostResult::Int, 194, "ui.getWindowFrameUsableV0"},
    {"ui", "getWindowFrameUsableU1", HostSig::None, HostResult::Int, 195, "ui.getWindowFrameUsableU1"},
    {"ui", "getWindowFrameUsableV1", HostSig::None, HostResult::Int, 196, "ui.getWindowFrameUsableV1"},
    {"image", "loadPngRgbaPacked", HostSig::S, HostResult::StringOrNil, 197, "image.loadPngRgbaPacked"},
    {"image", "savePngRgba", HostSig::SIIS, HostResult::Bool, 198, "image.savePngRgba"},
    {"renderer", "getMaxTextureSize2D", HostSig::None, HostResult::Int, 209, "renderer.getMaxTextureSize2D"},
    {"ui", "createTilePalette", HostSig::I, HostResult::Int, 147, "ui.createTilePalette"},
    {"ui", "tilePaletteSetTilesetSpDoc", HostSig::ISS, HostResult::Bool, 148, "ui.tilePaletteSetTilesetSpDoc",
     kByNameOnly},
    {"ui", "tilePaletteSetTileSize", HostSig::III, HostResult::Bool, 149, "ui.tilePaletteSetTileSize"},
    {"ui", "tilePaletteGetSelectedTileIndex", HostSig::I, HostResult::Int, 150, "ui.tilePaletteGetSelectedTileIndex"},
    {"ui", "tilePaletteSetSelectedTileIndex", HostSig::II, HostResult::Bool, 151, "ui.tilePaletteSetSelectedTileIndex"},
    {"ui", "tilePaletteSetUsedTiles", HostSig::IS, HostResult::Bool, 152, "ui.tilePaletteSetUsedTiles"},
    {"ui", "setVisible", HostSig::II, HostResult::Bool, 154, "ui.setVisible"},
    {"ui", "isVisible", HostSig::I, HostResult::Bool, 155, "ui.isVisible"},
    {"renderer3d", "isSupported", HostSig::None, HostResult::Bool, 210, "renderer3d.isSupported"},
    {"renderer3d", "begin", HostSig::None, HostResult::Bool, 211, "renderer3d.begin"},
    {"renderer3d", "end", HostSig::None, HostResult::Bool, 212, "renderer3d.end"},
    {"renderer3d", "setViewProj", HostSig::S, HostResult::Bool, 213, "renderer3d.setViewProj"},
    {"renderer3d", "drawIndexedTriangles", HostSig::ISS, HostResult::Bool, 214, "renderer3d.drawIndexedTriangles"},
    {"renderer3d", "setOrthoTopLeft", HostSig::II, HostResult::Bool, 215, "renderer3d.setOrthoTopLeft"},
    {"renderer3d", "drawTexturedQuad", HostSig::IIIIIIIII, HostResult::Bool, 216, "renderer3d.drawTexturedQuad"},
    {"renderer3d", "drawTexturedQuadRegionScaled", HostSig::IIIIIIIII, HostResult::Bool, 217,
     "renderer3d.drawTexturedQuadRegionScaled"},
    {"renderer3d", "drawTexturedQuadRegionScaledPacked", HostSig::S, HostResult::Bool, 218,
     "renderer3d.drawTexturedQuadRegionScaledPacked"},
    {"renderer3d", "setPerspectiveDoomCamera", HostSig::IIIIIII, HostResult::Bool, 219,
     "renderer3d.setPerspectiveDoomCamera"},
    {"renderer3d", "drawTexturedWorldQuadsPacked", HostSig::S, HostResult::Bool, 220,
     "renderer3d.drawTexturedWorldQuadsPacked"},
    {"renderer3d", "cacheTexturedWorldQuadsPacked", HostSig::S, HostResult::Int, 221,
     "renderer3d.cacheTexturedWorldQuadsPacked"},
    {"renderer3d", "drawCachedTexturedWorldQuads", HostSig::I, HostResult::Bool, 222,
     "renderer3d.drawCachedTexturedWorldQuads"},
    {"renderer3d", "freeCachedTexturedWorldQuads", HostSig::I, HostResult::Bool, 223,
     "renderer3d.freeCachedTexturedWorldQuads"},
    {"renderer3d", "setWorldMode", HostSig::I, HostResult::Bool, 224, "renderer3d.setWorldMode"},
    {"renderer3d", "setWorldAlphaBlend", HostSig::I, HostResult::Bool, 225, "renderer3d.setWorldAlphaBlend"},
    {"renderer3d", "setAlphaTest", HostSig::I, HostResult::Bool, 226, "renderer3d.setAlphaTest"},
    {"renderer3d", "setDepthTest", HostSig::I, HostResult::Bool, 227, "renderer3d.setDepthTest"},
    {"renderer3d", "setCameraPos", HostSig::III, HostResult::Bool, 228, "renderer3d.setCameraPos"},
    {"renderer3d", "setShadowMapEnabled", HostSig::I, HostResult::Bool, 229, "renderer3d.setShadowMapEnabled"},
    {"renderer3d", "setShadowLightViewProj", HostSig::S, HostResult::Bool, 230, "renderer3d.setShadowLightViewProj"},
    {"renderer3d", "setShadowLightDir", HostSig::III, HostResult::Bool, 231, "renderer3d.setShadowLightDir"},
    {"renderer3d", "setShadowParamsPacked", HostSig::S, HostResult::Bool, 232, "renderer3d.setShadowParamsPacked"},
    {"renderer3d", "setShadeParamsPacked", HostSig::S, HostResult::Bool, 233, "renderer3d.setShadeParamsPacked"},
    {"renderer3d", "setFog", HostSig::S, HostResult::Bool, 234, "renderer3d.setFog"},
    {"renderer3d", "setFogVolumes", HostSig::S, HostResult::Bool, 235, "renderer3d.setFogVolumes"},
    {"renderer3d", "debugGetFogVolumes", HostSig::I, HostResult::String, 236, "renderer3d.debugGetFogVolumes"},
    {"renderer3d", "debugDrawShadowMap", HostSig::IIII, HostResult::Bool, 237, "renderer3d.debugDrawShadowMap"},
    {"renderer3d", "setDebugShowShadowFactor", HostSig::I, HostResult::Bool, 238,
     "renderer3d.setDebugShowShadowFactor"},
    {"renderer3d", "setDebugVisualizeMode", HostSig::I, HostResult::Bool, 239, "renderer3d.setDebugVisualizeMode"},
    {"renderer3d", "gpuParticlesSpawnBurst", HostSig::S, HostResult::Bool, 240, "renderer3d.gpuParticlesSpawnBurst"},
    {"renderer3d", "gpuParticlesReset", HostSig::None, HostResult::Bool, 241, "renderer3d.gpuParticlesReset"},
    {"renderer3d", "gpuParticlesUpdateAndDrawPacked", HostSig::IIS, HostResult::Bool, 242,
     "renderer3d.gpuParticlesUpdateAndDrawPacked"},
    {"renderer3d", "gpuParticlesRegisterTexture", HostSig::I, HostResult::Int, 243,
     "renderer3d.gpuParticlesRegisterTexture"},
    {"renderer3d", "gpuParticlesSetCollisionHeightmap", HostSig::IS, HostResult::Bool, 244,
     "renderer3d.gpuParticlesSetCollisionHeightmap"},
    {"bsp", "loadLevel", HostSig::S, HostResult::Int, 245, "bsp.loadLevel"},
    {"bsp", "unloadLevel", HostSig::I, HostResult::Bool, 246, "bsp.unloadLevel"},
    {"bsp", "buildRaycastAccel", HostSig::I, HostResult::Bool, 247, "bsp.buildRaycastAccel"},
    {"bsp", "getMetaJson", HostSig::I, HostResult::StringOrNil, 248, "bsp.getMetaJson"},
    {"bsp", "getPlayerStartPosPacked", HostSig::I, HostResult::StringOrNil, 249, "bsp.getPlayerStartPosPacked"},
    {"bsp", "getWorldBoundsPacked", HostSig::I, HostResult::StringOrNil, 250, "bsp.getWorldBoundsPacked"},
    {"bsp", "raycastWorldPacked", HostSig::IS, HostResult::String, 251, "bsp.raycastWorldPacked"},
    {"bsp", "findLeafForPointPacked", HostSig::IS, HostResult::Int, 252, "bsp.findLeafForPointPacked"},
    {"vhbspfps", "load", HostSig::S, HostResult::Bool, 253, "bspFps.load"},
    {"vhbspfps", "reload", HostSig::None, HostResult::Bool, 254, "bspFps.reload"},
    {"vhbspfps", "setNoclip", HostSig::I, HostResult::Bool, 255, "bspFps.setNoclip"},
    {"vhbspfps", "setDebugGroundProbes", HostSig::I, HostResult::Bool, 256, "bspFps.setDebugGroundProbes"},
    {"vhbspfps", "onMouseMotion", HostSig::II, HostResult::Bool, 257, "bspFps.onMouseMotion"},
    {"vhbspfps", "onRightMouseDown", HostSig::None, HostResult::Bool, 258, "bspFps.onRightMouseDown"},
    {"vhbspfps", "onRightMouseUp", HostSig::None, HostResult::Bool, 259, "bspFps.onRightMouseUp"},
    {"vhbspfps", "setCameraAngles", HostSig::FF, HostResult::Bool, 260, "bspFps.setCameraAngles"},
    {"vhbspfps", "setCameraHeight", HostSig::F, HostResult::Bool, 405, "bspFps.setCameraHeight"},
    {"vhbspfps", "setMaxWalkableSlopeDeg", HostSig::F, HostResult::Bool, 406, "bspFps.setMaxWalkableSlopeDeg",
     kByNameOnly},
    {"vhbspfps", "getMaxWalkableSlopeDeg", HostSig::None, HostResult::Float, 407, "bspFps.getMaxWalkableSlopeDeg",
     kByNameOnly},
    {"vhbspfps", "setPlayerPos", HostSig::FFFI, HostResult::Bool, 261, "bspFps.setPlayerPos"},
    {"vhbspfps", "getPlayerEntityId", HostSig::None, HostResult::Int, 262, "bspFps.getPlayerEntityId"},
    {"vhbspfps", "getBeeEntityCount", HostSig::None, HostResult::Int, 263, "bspFps.getBeeEntityCount"},
    {"vhbspfps", "getBeeEntityId", HostSig::I, HostResult::Int, 264, "bspFps.getBeeEntityId"},
    {"vhbspfps", "step", HostSig::FFFFI, HostResult::Bool, 265, "bspFps.step"},
    {"vhbspfps", "render3D", HostSig::None, HostResult::Bool, 266, "bspFps.render3D"},
    {"vhbspfps", "setUseTextures", HostSig::I, HostResult::Bool, 267, "bspFps.setUseTextures"},
    {"vhbspfps", "setDrawBatches", HostSig::I, HostResult::Bool, 268, "bspFps.setDrawBatches"},
    {"vhbspfps", "setDepthTest", HostSig::I, HostResult::Bool, 269, "bspFps.setDepthTest"},
    {"vhbspfps", "setDrawSkinnedProps", HostSig::I, HostResult::Bool, 270, "bspFps.setDrawSkinnedProps"},
    {"vhbspfps", "setFrustumCullWorld", HostSig::I, HostResult::Bool, 271, "bspFps.setFrustumCullWorld"},
    {"vhbspfps", "setAllowFog", HostSig::I, HostResult::Bool, 272, "bspFps.setAllowFog"},
    {"vhbspfps", "setDebugVisualizeMode", HostSig::I, HostResult::Bool, 273, "bspFps.setDebugVisualizeMode"},
    {"vhbspfps", "debugSpawnPfx", HostSig::I, HostResult::Bool, 274, "bspFps.debugSpawnPfx"},
    {"vhbspfps", "setDynamicAbilityForce", HostSig::F, HostResult::Bool, 408, "bspFps.setDynamicAbilityForce"},
    {"vhbspfps", "getDynamicAbilityForce", HostSig::None, HostResult::Float, 409, "bspFps.getDynamicAbilityForce"},
    {"vhbspfps", "setDynamicThrowStrength", HostSig::F, HostResult::Bool, 410, "bspFps.setDynamicThrowStrength"},
    {"vhbspfps", "getDynamicThrowStrength", HostSig::None, HostResult::Float, 411, "bspFps.getDynamicThrowStrength"},
    {"vhbspfps", "createDynamicObject", HostSig::FFFF, HostResult::Int, 412, "bspFps.createDynamicObject"},
    {"vhbspfps", "destroyDynamicObject", HostSig::I, HostResult::Bool, 416, "bspFps.destroyDynamicObject"},
    {"vhbspfps", "setDynamicObjectPos", HostSig::FFFI, HostResult::Bool, 417, "bspFps.setDynamicObjectPos"},
    {"vhbspfps", "getDynamicObjectPosStr", HostSig::I, HostResult::String, 418, "bspFps.getDynamicObjectPosStr"},
    {"vhbspfps", "setDynamicObjectLinearVelocity", HostSig::FFFI, HostResult::Bool, 419,
     "bspFps.setDynamicObjectLinearVelocity"},
    {"vhbspfps", "getDynamicObjectLinearVelocityStr", HostSig::I, HostResult::String, 420,
     "bspFps.getDynamicObjectLinearVelocityStr"},
    {"vhbspfps", "setDynamicObjectAngularVelocity", HostSig::FFFI, HostResult::Bool, 421,
     "bspFps.setDynamicObjectAngularVelocity", kByNameOnly},
    {"vhbspfps", "getDynamicObjectAngularVelocityStr", HostSig::I, HostResult::String, 422,
     "bspFps.getDynamicObjectAngularVelocityStr", kByNameOnly},
    {"vhbspfps", "setDynamicObjectRigidBodyPacked", HostSig::IS, HostResult::Bool, 423,
     "bspFps.setDynamicObjectRigidBodyPacked"},
    {"vhbspfps", "getDynamicObjectRigidBodyPacked", HostSig::I, HostResult::String, 424,
     "bspFps.getDynamicObjectRigidBodyPacked"},
    {"vhbspfps", "setDynamicObjectColliderPacked", HostSig::IS, HostResult::Bool, 425,
     "bspFps.setDynamicObjectColliderPacked"},
    {"vhbspfps", "getDynamicObjectColliderPacked", HostSig::I, HostResult::String, 426,
     "bspFps.getDynamicObjectColliderPacked"},
    {"vhbspfps", "setDynamicObjectCollisionFilterPacked", HostSig::IS, HostResult::Bool, 427,
     "bspFps.setDynamicObjectCollisionFilterPacked", kByNameOnly},
    {"vhbspfps", "getDynamicObjectCollisionFilterPacked", HostSig::I, HostResult::String, 428,
     "bspFps.getDynamicObjectCollisionFilterPacked", kByNameOnly},
    {"vhbspfps", "pickupDynamicObject", HostSig::I, HostResult::Bool, 429, "bspFps.pickupDynamicObject"},
    {"vhbspfps", "dropHeldDynamicObject", HostSig::None, HostResult::Bool, 430, "bspFps.dropHeldDynamicObject"},
    {"vhbspfps", "throwHeldDynamicObject", HostSig::F, HostResult::Bool, 431, "bspFps.throwHeldDynamicObject"},
    {"vhbspfps", "rotateHeldDynamicObject", HostSig::FFF, HostResult::Bool, 432, "bspFps.rotateHeldDynamicObject"},
    {"vhbspfps", "setHeldDynamicDistance", HostSig::F, HostResult::Bool, 433, "bspFps.setHeldDynamicDistance"},
    {"vhbspfps", "getHeldDynamicDistance", HostSig::None, HostResult::Float, 434, "bspFps.getHeldDynamicDistance"},
    {"vhbspfps", "getHeldDynamicObjectId", HostSig::None, HostResult::Int, 435, "bspFps.getHeldDynamicObjectId"},
    {"vhbspfps", "getDynamicObjectMaxThrowSpeed", HostSig::I, HostResult::Float, 413,
     "bspFps.getDynamicObjectMaxThrowSpeed"},
    {"vhbspfps", "getDynamicEventCount", HostSig::None, HostResult::Int, 414, "bspFps.getDynamicEventCount"},
    {"vhbspfps", "popDynamicEventPacked", HostSig::None, HostResult::String, 415, "bspFps.popDynamicEventPacked"},
    {"vhbspfps", "popDynamicEventJson", HostSig::None, HostResult::String, 436, "bspFps.popDynamicEventJson"},
    {"entity", "create", HostSig::None, HostResult::Int, 281, "entity.create"},
    {"entity", "destroy", HostSig::I, HostResult::Bool, 282, "entity.destroy"},
    {"entity", "exists", HostSig::I, HostResult::Bool, 283, "entity.exists"},
    {"entity", "setPos", HostSig::FFFI, HostResult::Bool, 284, "entity.setPos"},
    {"entity", "getPosStr", HostSig::I, HostResult::String, 285, "entity.getPosStr"},
    {"entity", "getPosX", HostSig::I, HostResult::Float, 286, "entity.getPosX"},
    {"entity", "getPosY", HostSig::I, HostResult::Float, 287, "entity.getPosY"},
    {"entity", "getPosZ", HostSig::I, HostResult::Float, 288, "entity.getPosZ"},
    {"entity", "setScriptOverrideEnabled", HostSig::II, HostResult::Bool, 289, "entity.setScriptOverrideEnabled"},
    {"entity", "setScriptBehavior", HostSig::IS, HostResult::Bool, 290, "entity.setScriptBehavior"},
    {"entity", "addObserver", HostSig::ISS, HostResult::Int, 325, "entity.addObserver"},
    {"entity", "removeAllObservers", HostSig::I, HostResult::Int, 326, "entity.removeAllObservers"},
    {"entity2d", "register_sprite", HostSig::SS, HostResult::Bool, 327, "entity2d.register_sprite", kByNameOnly},
    {"entity2d", "create", HostSig::S, HostResult::Int, 328, "entity2d.create", kByNameOnly},
    {"entity2d", "destroy", HostSig::I, HostResult::Bool, 329, "entity2d.destroy", kByNameOnly},
    {"entity2d", "exists", HostSig::I, HostResult::Bool, 330, "entity2d.exists", kByNameOnly},
    {"entity2d", "set_active", HostSig::II, HostResult::Bool, 331, "entity2d.set_active", kByNameOnly},
    {"entity2d", "is_active", HostSig::I, HostResult::Bool, 332, "entity2d.is_active", kByNameOnly},
    {"entity2d", "get_type", HostSig::I, HostResult::String, 333, "entity2d.get_type", kByNameOnly},
    {"entity2d", "clear_all", HostSig::None, HostResult::Bool, 334, "entity2d.clear_all", kByNameOnly},
    {"entity2d", "count", HostSig::None, HostResult::Int, 335, "entity2d.count", kByNameOnly},
    {"entity2d", "set_position", HostSig::FFI, HostResult::Bool, 336, "entity2d.set_position", kByNameOnly},
    {"entity2d", "get_pos_x", HostSig::I, HostResult::Float, 337, "entity2d.get_pos_x", kByNameOnly},
    {"entity2d", "get_pos_y", HostSig::I, HostResult::Float, 338, "entity2d.get_pos_y", kByNameOnly},
    {"entity2d", "set_rotation", HostSig::FI, HostResult::Bool, 339, "entity2d.set_rotation", kByNameOnly},
    {"entity2d", "get_rotation", HostSig::I, HostResult::Float, 340, "entity2d.get_rotation", kByNameOnly},
    {"entity2d", "set_scale", HostSig::FFI, HostResult::Bool, 341, "entity2d.set_scale", kByNameOnly},
    {"entity2d", "get_scale_x", HostSig::I, HostResult::Float, 342, "entity2d.get_scale_x", kByNameOnly},
    {"entity2d", "get_scale_y", HostSig::I, HostResult::Float, 343, "entity2d.get_scale_y", kByNameOnly},
    {"entity2d", "set_facing", HostSig::IS, HostResult::Bool, 344, "entity2d.set_facing", kByNameOnly},
    {"entity2d", "get_facing", HostSig::I, HostResult::String, 345, "entity2d.get_facing", kByNameOnly},
    {"entity2d", "set_velocity", HostSig::FFI, HostResult::Bool, 346, "entity2d.set_velocity", kByNameOnly},
    {"entity2d", "get_vel_x", HostSig::I, HostResult::Float, 347, "entity2d.get_vel_x", kByNameOnly},
    {"entity2d", "get_vel_y", HostSig::I, HostResult::Float, 348, "entity2d.get_vel_y", kByNameOnly},
    {"entity2d", "add_velocity", HostSig::FFI, HostResult::Bool, 349, "entity2d.add_velocity", kByNameOnly},
    {"entity2d", "stop", HostSig::I, HostResult::Bool, 350, "entity2d.stop", kByNameOnly},
    {"entity2d", "move", HostSig::FFI, HostResult::Bool, 351, "entity2d.move", kByNameOnly},
    {"entity2d", "set_bounds", HostSig::FFI, HostResult::Bool, 352, "entity2d.set_bounds", kByNameOnly},
    {"entity2d", "get_bounds_w", HostSig::I, HostResult::Float, 353, "entity2d.get_bounds_w", kByNameOnly},
    {"entity2d", "get_bounds_h", HostSig::I, HostResult::Float, 354, "entity2d.get_bounds_h", kByNameOnly},
    {"entity2d", "set_solid", HostSig::II, HostResult::Bool, 355, "entity2d.set_solid", kByNameOnly},
    {"entity2d", "is_solid", HostSig::I, HostResult::Bool, 356, "entity2d.is_solid", kByNameOnly},
    {"entity2d", "set_trigger", HostSig::II, HostResult::Bool, 357, "entity2d.set_trigger", kByNameOnly},
    {"entity2d", "is_trigger", HostSig::I, HostResult::Bool, 358, "entity2d.is_trigger", kByNameOnly},
    {"entity2d", "set_sprite", HostSig::IS, HostResult::Bool, 359, "entity2d.set_sprite", kByNameOnly},
    {"entity2d", "get_sprite", HostSig::I, HostResult::String, 360, "entity2d.get_sprite", kByNameOnly},
    {"entity2d", "set_visible", HostSig::II, HostResult::Bool, 361, "entity2d.set_visible", kByNameOnly},
    {"entity2d", "is_visible", HostSig::I, HostResult::Bool, 362, "entity2d.is_visible", kByNameOnly},
    {"entity2d", "set_layer", HostSig::II, HostResult::Bool, 363, "entity2d.set_layer", kByNameOnly},
    {"entity2d", "get_layer", HostSig::I, HostResult::Int, 364, "entity2d.get_layer", kByNameOnly},
    {"entity2d", "play_anim", HostSig::IS, HostResult::Bool, 365, "entity2d.play_anim", kByNameOnly},
    {"entity2d", "stop_anim", HostSig::I, HostResult::Bool, 366, "entity2d.stop_anim", kByNameOnly},
    {"entity2d", "set_anim_speed", HostSig::FI, HostResult::Bool, 367, "entity2d.set_anim_speed", kByNameOnly},
    {"entity2d", "get_anim", HostSig::I, HostResult::String, 368, "entity2d.get_anim", kByNameOnly},
    {"entity2d", "is_anim_finished", HostSig::I, HostResult::Bool, 369, "entity2d.is_anim_finished", kByNameOnly},
    {"entity2d", "send_event", HostSig::ISS, HostResult::Bool, 370, "entity2d.send_event", kByNameOnly},
    {"entity2d", "broadcast_event", HostSig::SS, HostResult::Bool, 371, "entity2d.broadcast_event", kByNameOnly},
    {"entity2d", "poll_events", HostSig::I, HostResult::String, 372, "entity2d.poll_events", kByNameOnly},
    {"entity2d", "clear_events", HostSig::I, HostResult::Bool, 373, "entity2d.clear_events", kByNameOnly},
    {"entity2d", "add_tag", HostSig::IS, HostResult::Bool, 374, "entity2d.add_tag", kByNameOnly},
    {"entity2d", "remove_tag", HostSig::IS, HostResult::Bool, 375, "entity2d.remove_tag", kByNameOnly},
    {"entity2d", "has_tag", HostSig::IS, HostResult::Bool, 376, "entity2d.has_tag", kByNameOnly},
    {"entity2d", "get_tags", HostSig::I, HostResult::String, 377, "entity2d.get_tags", kByNameOnly},
    {"entity2d", "set_value", HostSig::ISS, HostResult::Bool, 378, "entity2d.set_value", kByNameOnly},
    {"entity2d", "get_value", HostSig::IS, HostResult::String, 379, "entity2d.get_value", kByNameOnly},
    {"entity2d", "find_near", HostSig::FFF, HostResult::String, 380, "entity2d.find_near", kByNameOnly},
    {"entity2d", "find_near_type", HostSig::FFFS, HostResult::String, 381, "entity2d.find_near_type", kByNameOnly},
    {"entity2d", "find_by_type", HostSig::S, HostResult::String, 382, "entity2d.find_by_type", kByNameOnly},
    {"entity2d", "find_by_tag", HostSig::S, HostResult::String, 383, "entity2d.find_by_tag", kByNameOnly},
    {"entity2d", "find_in_rect", HostSig::FFFF, HostResult::String, 384, "entity2d.find_in_rect", kByNameOnly},
    {"entity2d", "update", HostSig::F, HostResult::Bool, 385, "entity2d.update", kByNameOnly},
    {"entity2d", "render", HostSig::None, HostResult::Bool, 386, "entity2d.render", kByNameOnly},
    {"entity2d", "set_camera", HostSig::FFF, HostResult::Bool, 387, "entity2d.set_camera", kByNameOnly},
    {"entity2d", "set_auto_render", HostSig::I, HostResult::Bool, 388, "entity2d.set_auto_render", kByNameOnly},
    {"entity2d", "set_paused", HostSig::I, HostResult::Bool, 389, "entity2d.set_paused", kByNameOnly},
    {"entity2d", "is_paused", HostSig::None, HostResult::Bool, 390, "entity2d.is_paused", kByNameOnly},
    {"entity2d", "debug_summary", HostSig::None, HostResult::String, 391, "entity2d.debug_summary", kByNameOnly},
    {"notification", "post", HostSig::SSS, HostResult::Bool, 291, "notification.post"},
    {"notification", "postDelayed", HostSig::SSSF, HostResult::Bool, 292, "notification.postDelayed"},
    {"notification", "addObserver", HostSig::SS, HostResult::Int, 293, "notification.addObserver"},
    {"notification", "removeObserver", HostSig::I, HostResult::Bool, 294, "notification.removeObserver"},
    {"notification", "addObservers", HostSig::D, HostResult::Int, 295, "notification.addObserver"},
    {"notification", "removeAllObservers", HostSig::None, HostResult::Int, 296, "notification.removeAllObservers"},
    {"effects", "spawn", HostSig::SFF, HostResult::Int, 297, "effects.spawn"},
    {"effects", "spawn_at_entity", HostSig::SI, HostResult::Int, 298, "effects.spawn_at_entity"},
    {"effects", "destroy", HostSig::I, HostResult::Bool, 299, "effects.destroy"},
    {"effects", "exists", HostSig::I, HostResult::Bool, 300, "effects.exists"},
    {"effects", "is_finished", HostSig::I, HostResult::Bool, 301, "effects.is_finished"},
    {"effects", "set_scale", HostSig::IF, HostResult::Bool, 302, "effects.set_scale"},
    {"effects", "set_rotation", HostSig::IF, HostResult::Bool, 303, "effects.set_rotation"},
    {"effects", "set_layer", HostSig::II, HostResult::Bool, 304, "effects.set_layer"},
    {"effects", "set_follow_entity", HostSig::II, HostResult::Bool, 305, "effects.set_follow_entity"},
    {"effects", "detach", HostSig::I, HostResult::Bool, 306, "effects.detach"},
    {"effects", "play", HostSig::I, HostResult::Bool, 307, "effects.play"},
    {"effects", "pause", HostSig::I, HostResult::Bool, 308, "effects.pause"},
    {"effects", "stop", HostSig::I, HostResult::Bool, 309, "effects.stop"},
    {"effects", "set_value", HostSig::ISS, HostResult::Bool, 310, "effects.set_value"},
    {"effects", "get_value", HostSig::IS, HostResult::String, 311, "effects.get_value"},
    {"effects", "shake_camera", HostSig::SFF, HostResult::Bool, 312, "effects.shake_camera"},
    {"effects", "flash_screen", HostSig::S, HostResult::Bool, 313, "effects.flash_screen"},
    {"effects", "set_camera", HostSig::FFF, HostResult::Bool, 314, "effects.set_camera"},
    {"effects", "camera_offset_x", HostSig::None, HostResult::Float, 315, "effects.camera_offset_x"},
    {"effects", "camera_offset_y", HostSig::None, HostResult::Float, 316, "effects.camera_offset_y"},
    {"video", "open", HostSig::S, HostResult::Int, 317, "video.open"},
    {"video", "play", HostSig::II, HostResult::Bool, 318, "video.play"},
    {"video", "update", HostSig::IF, HostResult::Bool, 319, "video.update"},
    {"video", "textureId", HostSig::I, HostResult::Int, 320, "video.textureId"},
    {"video", "width", HostSig::I, HostResult::Int, 321, "video.width"},
    {"video", "height", HostSig::I, HostResult::Int, 322, "video.height"},
    {"video", "isFinished", HostSig::I, HostResult::Bool, 323, "video.isFinished"},
    {"video", "stop", HostSig::I, HostResult::Bool, 324, "video.stop"},
    {"bsp", "navHasNav", HostSig::I, HostResult::Bool, 392, "bsp.navHasNav"},
    {"bsp", "navWaypointCount", HostSig::I, HostResult::Int, 393, "bsp.navWaypointCount"},
    {"bsp", "navGetWaypointPosStr", HostSig::II, HostResult::String, 394, "bsp.navGetWaypointPosStr"},
    {"bsp", "navFindNearestWaypointPosStr", HostSig::IS, HostResult::Int, 395, "bsp.navFindNearestWaypointPosStr"},
    {"bsp", "navFindNearestWaypointXYZ", HostSig::FFFI, HostResult::Int, 396, "bsp.navFindNearestWaypointXYZ"},
    {"bsp", "navFindNearestReachableWaypointXYZ", HostSig::FFFFFI, HostResult::Int, 397,
     "bsp.navFindNearestReachableWaypointXYZ"},
    {"bsp", "navFindPathPosStr", HostSig::ISS, HostResult::String, 398, "bsp.navFindPathPosStr"},
    {"bsp", "navFindPathWaypointIdx", HostSig::III, HostResult::String, 399, "bsp.navFindPathWaypointIdx"},
    {"bsp", "navFindPathWaypointIdxs", HostSig::III, HostResult::String, 400, "bsp.navFindPathWaypointIdxs"},
    {"bsp", "navAgentsStepPacked", HostSig::IS, HostResult::Int, 401, "bsp.navAgentsStepPacked"},
    {"bsp", "navAgentsGetNextTargetsPacked", HostSig::IS, HostResult::String, 402, "bsp.navAgentsGetNextTargetsPacked"},
    {"bsp", "navAgentsSetHoverHeight", HostSig::F, HostResult::Bool, 403, "bsp.navAgentsSetHoverHeight"},
    {"game", "submitGameSettings", HostSig::S, HostResult::Bool, 404, "game.submitGameSettings"},
    {"input", "registerAction", HostSig::S, HostResult::Int, 199, "input.registerAction"},
    {"input", "mapKey", HostSig::II, HostResult::Bool, 200, "input.mapKey"},
    {"input", "mapGamepadButton", HostSig::II, HostResult::Bool, 201, "input.mapGamepadButton"},
    {"input", "isHeld", HostSig::I, HostResult::Bool, 202, "input.isHeld"},
    {"input", "isPressed", HostSig::I, HostResult::Bool, 203, "input.isPressed"},
    {"input", "getGamepadJson", HostSig::I, HostResult::String, 204, "input.getGamepadJson"},
    {"input", "addProfile", HostSig::S, HostResult::Bool, 205, "input.addProfile"},
    {"input", "removeProfile", HostSig::S, HostResult::Bool, 206, "input.removeProfile"},
    {"input", "switchProfile", HostSig::S, HostResult::Bool, 207, "input.switchProfile"},
    {"input", "getActiveProfile", HostSig::None, HostResult::String, 208, "input.getActiveProfile"},
    {"video", "setPaused", HostSig::II, HostResult::Bool, 437, "video.setPaused", kByNameOnly},
    {"video", "setLoop", HostSig::II, HostResult::Bool, 438, "video.setLoop", kByNameOnly},
    {"video", "setVolume", HostSig::II, HostResult::Bool, 439, "video.setVolume", kByNameOnly},
}};

// ---- HostApiSpec --------------------------------------------------------

class HostApiSpec {
public:
    using Value = BrackwenScript::Script::Runtime::Value;
    using VirtualMachine = BrackwenScript::Script::VM::VirtualMachine;

    // Registers one host function per row, in table order, all sharing one
    // instance of api. False at the first row the machine refuses (a name it
    // already holds); the rows before it stay registered.
    [[nodiscard]] static bool registerForVM(VirtualMachine& vm, HostApi api);

    // One script call of row's function: checks the arguments, converts them,
    // calls the member the host index names and converts its result. An empty
    // member answers its fixed result without a call. A mismatch raises
    // std::runtime_error with signatureText(row); member exceptions pass through.
    static Value dispatch(const HostApi& api, const HostApiSpecRow& row, const std::vector<Value>& args);

    // Tells whether args fit the row's signature kind, in number and in the kind of each value. It
    // reports through its result, whereas dispatch is the one that raises the error, so a direct
    // caller has to act on false itself. Following a Ref is a property of the kind and not of the
    // function: it applies to D and SSSF, which in this table means notification.addObservers and
    // notification.postDelayed. notification.post uses SSS and gets no such treatment.
    static bool argumentsMatch(const HostApiSpecRow& row, const std::vector<Value>& args);

    // The argument count of a kind, used as the registered arity; 0 for a kind
    // outside 0 to 36.
    static constexpr std::uint32_t argumentCount(HostSignatureKind kind) noexcept {
        // The negative test comes first so that the cast to an unsigned type sees valid numbers
        // alone, and the table is read only after both tests have passed. That order is also what
        // makes noexcept hold. Examples: kind 19 gives 9, kind 29 gives 1, and both -1 and 37 give
        // 0. Since kind 0 gives 0 too, a result of 0 does not tell a function without arguments
        // from an invalid kind; a caller that needs the difference must test the range itself.
        return kind < 0 || static_cast<std::size_t>(kind) >= kHostSignatures.size()
                   ? 0
                   : kHostSignatures[static_cast<std::size_t>(kind)].count;
    }

    // "module.function" and the kind's text.
    static std::string signatureText(const HostApiSpecRow& row);
};

// A colour channel from an Int: below 0 gives 0, above 255 gives 255.
constexpr std::int64_t clampToByte(std::int64_t value) noexcept { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace Game::Scripting
