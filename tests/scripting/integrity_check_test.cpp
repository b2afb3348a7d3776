/*
 * Takes the bytecode integrity check apart and then runs it whole: first the path rules and the
 * digest scramble as pure functions, then the verdict on real sidecar files. The later tests write
 * a sidecar below root_, call verifyBytecodeIntegrity with the bytecode as a string, and read the
 * outcome twice, from the return value and from the captured log. That log grows for as long as a
 * test runs, so a test with several checks compares it with the length seen before. The mixing
 * constant is process-wide state, which the fixture puts back to its default around each test.
 */
#include <string>
#include <string_view>

#include "tests/scripting/script_runtime_fixture.h"

namespace VantaHollow::Testing {
namespace {

using namespace Game::Scripting;

// Gives a view, not a copy, so the text must outlive the span. The calls here use it up within the
// same expression.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(IntegrityPaths, SidecarPathAndKeyPath) {
    struct PathCase {
        std::string_view name;
        std::string_view bytecode;
        std::string_view sidecar;
    };
    // Only a lower-case .vhbc ending is swapped for .chk; with other endings .chk is appended.
    // "vhbc" has four characters, one fewer than the extension with its dot, so it counts as a
    // plain name and becomes "vhbc.chk".
    const PathCase sidecars[] = {
        {"vhbc replaced", "scripts/startup.vhbc", "scripts/startup.chk"},
        {"upper-case extension kept", "name.VHBC", "name.VHBC.chk"},
        {"other extension kept", "game.bin", "game.bin.chk"},
        {"only the extension", ".vhbc", ".chk"},
        {"shorter than the extension", "vhbc", "vhbc.chk"},
    };
    for (const PathCase& c : sidecars) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(integritySidecarPath(c.bytecode), c.sidecar);
    }

    struct KeyCase {
        std::string_view name;
        std::string bytecode;
        std::string_view key;
    };
    // The key runs from the last folder named exactly "scripts", with forward slashes, so it does
    // not depend on where the game is installed. Without such a folder only the file name is left,
    // which is why "Game/Scripts/x.vhbc" yields "x.vhbc".
    const KeyCase keys[] = {
        {"backslashes and a scripts folder", "C:\\Game\\scripts\\startup.vhbc", "scripts/startup.vhbc"},
        {"starts with scripts", "scripts/startup.vhbc", "scripts/startup.vhbc"},
        {"no scripts folder: file name", "mods/a/startup.vhbc", "startup.vhbc"},
        {"last scripts folder wins", "a/scripts/b/scripts/c.vhbc", "scripts/c.vhbc"},
        {"bare file name", "startup.vhbc", "startup.vhbc"},
        {"case-sensitive folder name", "Game/Scripts/x.vhbc", "x.vhbc"},
    };
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scriptRelativePath(c.bytecode), c.key);
    }
}

// One function serves both directions: applied to a plain digest it gives the stored form, applied
// again with the same key and constant it gives the digest back. A shorter key or a single flipped
// bit in the constant must spoil the way back.
TEST(IntegrityScramble, IsItsOwnInverseAndDependsOnKeyAndConstant) {
    const Sha256Digest digest = vh::core::Sha256(asBytes("program"));
    const Sha256Digest stored = descrambleChkDigest(digest, "scripts/a.vhbc");
    EXPECT_NE(stored, digest);
    EXPECT_EQ(descrambleChkDigest(stored, "scripts/a.vhbc"), digest);
    EXPECT_NE(descrambleChkDigest(stored, "a.vhbc"), digest);
    EXPECT_NE(descrambleChkDigest(stored, "scripts/a.vhbc", kDefaultIntegrityMixConstant ^ 1), digest);
}

class IntegrityVerifyTest : public ScriptRuntimeTest {};

TEST_F(IntegrityVerifyTest, SidecarRecordsAndTheirVerdicts) {
    const std::string program = "VHBC pretend program bytes";
    // The record is 71 bytes: the magic VHCHK2 at 0 to 5, one blank at 6, and the 64 hex digits of
    // a SHA-256 digest at 7 to 70. The edits below each break one of these parts.
    const std::string valid = MakeIntegritySidecar(asBytes(program), "scripts/game.vhbc");
    std::string tab = valid;
    tab[6] = '\t';
    std::string badDigit = valid;
    badDigit[40] = 'g';
    std::string oldMagic = valid;
    oldMagic[5] = '1';
    const std::string passed = "Script: integrity check passed for scripts/game.vhbc";
    const std::string invalid =
        "[ERROR] Script: integrity check FAILED for scripts/game.vhbc: sidecar is not a valid VHCHK2 record";
    const std::string mismatch =
        "[ERROR] Script: integrity check FAILED for scripts/game.vhbc: bytecode does not match its sidecar";

    struct Case {
        std::string_view name;
        std::string sidecar;
        std::string bytecode;
        std::string line;
    };
    // A record of the wrong shape is reported as invalid, while a well-formed one whose digest
    // disagrees is a mismatch. A wrong key or constant cannot be told from changed bytecode, so
    // those cases share the mismatch line.
    const Case cases[] = {
        {"exactly 71 bytes, lower-case digits", valid, program, passed},
        {"upper-case digits", MakeIntegritySidecar(asBytes(program), "scripts/game.vhbc", kSidecarMixConstant, true),
         program, passed},
        {"line end after the digits ignored", valid + "\r\n", program, passed},
        {"70 bytes", valid.substr(0, 70), program, invalid},
        {"tab instead of the blank", tab, program, invalid},
        {"g among the digits", badDigit, program, invalid},
        {"older magic", oldMagic, program, invalid},
        {"tampered bytecode", valid, program + " ", mismatch},
        {"keyed for another path", MakeIntegritySidecar(asBytes(program), "game.vhbc"), program, mismatch},
        {"another mixing constant", MakeIntegritySidecar(asBytes(program), "scripts/game.vhbc", 1234), program,
         mismatch},
    };
    std::size_t linesBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(root_ / "scripts/game.chk", c.sidecar);
        // The expected line also gives the expected verdict: true only where the line is the
        // passed one.
        EXPECT_EQ(verifyBytecodeIntegrity("scripts/game.vhbc", c.bytecode), c.line == passed);
        const std::vector<std::string> lines = logLines();
        ASSERT_EQ(lines.size(), linesBefore + 1) << "exactly one line per check";
        EXPECT_EQ(lines.back(), c.line);
        linesBefore = lines.size();
    }
}

TEST_F(IntegrityVerifyTest, MissingSidecarIsNamed) {
    EXPECT_FALSE(verifyBytecodeIntegrity("mods/x.vhbc", "bytes"));
    // Comparing the whole log also shows that a missing sidecar is reported once, without a second
    // line about its format.
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "[ERROR] Script: integrity check FAILED for mods/x.vhbc: sidecar mods/x.chk is missing"});
}

TEST_F(IntegrityVerifyTest, MixingConstantComesFromTheSetting) {
    const std::string program = "bytes";
    WriteFileBytes(root_ / "scripts/m.chk", MakeIntegritySidecar(asBytes(program), "scripts/m.vhbc", 0xDEADBEEF));
    EXPECT_FALSE(verifyBytecodeIntegrity("scripts/m.vhbc", program));
    // The file stays as it was; only the setting changes between the two checks, so the constant
    // must be read at each check.
    setIntegrityMixConstant(0xDEADBEEF);
    EXPECT_TRUE(verifyBytecodeIntegrity("scripts/m.vhbc", program));
}

TEST_F(IntegrityVerifyTest, SidecarInsideAMountedPackCounts) {
    const std::string program = "packed program";
    // No loose scripts/p.chk is written, so the check can pass only if it reads the sidecar out of
    // the mounted pack.
    const Bytes pack =
        AssetPackWriter().Add("scripts/p.chk", MakeIntegritySidecar(asBytes(program), "scripts/p.vhbc")).Build();
    WriteFileBytes(root_ / "data.vhads", pack);
    ASSERT_TRUE(Assets::MountAssetPack("data.vhads", nullptr));
    EXPECT_TRUE(verifyBytecodeIntegrity("scripts/p.vhbc", program));
}

}  // namespace
}  // namespace VantaHollow::Testing
