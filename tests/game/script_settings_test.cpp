// The script runtime's settings as the game reads them from its settings
// document.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json_document.h"
#include "game/script_lifecycle.h"

namespace {

// Each row takes one JSON text through the document loader and the settings reader and compares
// all five resulting fields, so missing, well-typed and wrongly typed keys are checked for the
// whole struct at once.
TEST(ScriptRuntimeSettingsTest, ReadFromTheSettingsDocument) {
    struct Case {
        std::string_view name;
        const char* document;
        bool integrityDisabled;
        std::uint32_t mix;
        bool jit;
        bool jitLog;
        std::string deny;
    };
    const Case cases[] = {
        {"missing keys give the defaults", "{}", false, Game::Scripting::kDefaultIntegrityMixConstant, true, false, ""},
        {"every key set; a mix above 2^31 unwraps",
         R"({"disableEmbeddedIntegrityCheck": true, "scriptIntegrityMix": 3735928559, "scriptJit": false,
           "scriptJitLog": true, "scriptJitDeny": " b, a ,,"})",
         true, 0xDEADBEEFu, false, true, " b, a ,,"},
        {"values of another kind give the defaults",
         R"({"disableEmbeddedIntegrityCheck": "yes", "scriptIntegrityMix": "7", "scriptJit": 0,
           "scriptJitLog": [], "scriptJitDeny": 5})",
         false, Game::Scripting::kDefaultIntegrityMixConstant, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Object document;
        // A text that does not load ends the test here, as the checks below would then say nothing
        // about the reader.
        ASSERT_TRUE(document.loadFromString(c.document));
        const Game::Scripting::ScriptRuntimeSettings got = VantaHollow::readScriptRuntimeSettings(document);
        EXPECT_EQ(got.integrityCheckDisabled, c.integrityDisabled);
        // 3735928559 lies above the signed 32-bit maximum of 2147483647 and would read as
        // -559038737 in a signed int; the same 32 bits must come back unsigned.
        EXPECT_EQ(got.integrityMix, c.mix);
        EXPECT_EQ(got.jit, c.jit);
        EXPECT_EQ(got.jitLog, c.jitLog);
        // The deny list comes back character for character, blanks and empty items included.
        EXPECT_EQ(got.jitDeny, c.deny);
    }
}

}  // namespace
