#pragma once
// Shared by the bytecode runtime, integrity and native module tests: a
// temporary game folder as the working directory (with the asset layer reset
// and the log captured), the runtime's process-wide settings put back to
// their defaults, and helpers that write programs with their sidecars.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/assets/asset_packs.h"
#include "script/jit/jit_policy.h"
#include "scripting/bytecode_runtime.h"
#include "scripting/integrity_check.h"
#include "tests/platform/assets/asset_test_fixture.h"
#include "tools/bytecode_assembler.h"
#include "tools/integrity_sidecar_writer.h"

namespace VantaHollow::Testing {

static_assert(kSidecarMixConstant == Game::Scripting::kDefaultIntegrityMixConstant,
              "the test sidecar writer must scramble as the engine descrambles");

class ScriptRuntimeTest : public AssetLayerTest {
protected:
    void SetUp() override {
        AssetLayerTest::SetUp();
        resetSettings();
    }
    void TearDown() override {
        resetSettings();
        AssetLayerTest::TearDown();
    }

    static void resetSettings() {
        Game::Scripting::setIntegrityCheckEnabled(true);
        Game::Scripting::setIntegrityMixConstant(Game::Scripting::kDefaultIntegrityMixConstant);
        // The interpreter unless a test asks for the JIT: these tests are about
        // the runtime around the machine, not about compiled code.
        Game::Scripting::setScriptJitEnabled(false);
        Game::Scripting::setScriptJitLogEnabled(false);
        Game::Scripting::setScriptJitDenyList("");
    }

    static std::string bytesText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    // Writes the program at path (relative to the game folder) and, unless
    // withSidecar is false, its sidecar keyed by keyPath.
    void writeProgram(const ProgramBuilder& program, const std::string& path, const std::string& keyPath,
                      bool withSidecar = true) {
        const std::vector<std::uint8_t> bytes = program.build();
        WriteFileBytes(root_ / path, bytes);
        if (withSidecar) {
            WriteFileBytes(root_ / Game::Scripting::integritySidecarPath(path), MakeIntegritySidecar(bytes, keyPath));
        }
    }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::size_t logCount(const std::string& line) const {
        std::size_t count = 0;
        for (const std::string& l : logLines()) count += l == line ? 1 : 0;
        return count;
    }
};

}  // namespace VantaHollow::Testing
