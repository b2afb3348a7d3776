// Writes the generated seed corpora: make_seeds <folder> fills <folder>/<harness>/
// with inputs made by the engine's own writers (bytecode, asset packs,
// integrity sidecars, WAV, PNG, sprite documents) and by hand below. The
// hand-made text and binary seeds that need no writer live in fuzz/corpus/.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework2d/sprite_document.h"
#include "platform/texture_files.h"
#include "tools/asset_pack_writer.h"
#include "tools/bytecode_assembler.h"
#include "tools/integrity_sidecar_writer.h"
#include "tools/level_writer.h"
#include "tools/mesh_writer.h"
#include "tools/wav_file.h"

namespace {

namespace fs = std::filesystem;
using VantaHollow::Testing::AssetPackWriter;
using VantaHollow::Testing::Bytes;
using VantaHollow::Testing::PackMethod;
using VantaHollow::Testing::ProgramBuilder;
using VantaHollow::Testing::WriteFileBytes;

void BytecodeSeeds(const fs::path& dir) {
    {
        ProgramBuilder b;  // arithmetic, a loop and a call
        b.function("main", 0, 0).pushInt(10).call("sum").ret();
        b.function("sum", 1, 2)
            .pushInt(0)
            .storeLocal(1)
            .label("loop")
            .loadLocal(0)
            .pushInt(0)
            .gtInt()
            .jumpIfFalse("done")
            .loadLocal(1)
            .loadLocal(0)
            .addInt()
            .storeLocal(1)
            .loadLocal(0)
            .pushInt(1)
            .subInt()
            .storeLocal(0)
            .jump("loop")
            .label("done")
            .loadLocal(1)
            .ret();
        WriteFileBytes(dir / "loop.vhbc", b.build());
    }
    {
        ProgramBuilder b;  // strings, floats, structs, arrays and the library
        b.function("main", 0, 2)
            .pushString("a,b,c")
            .pushString(",")
            .callHost("str", "split", 2)
            .storeLocal(0)
            .newStruct("Point")
            .dup()
            .pushFloat(1.5)
            .setField("x")
            .getField("x")
            .toString()
            .pushString("{}-{:x}")
            .callHost("math", "sqrt", 1)
            .pop()
            .pushNil()
            .ret();
        WriteFileBytes(dir / "library.vhbc", b.build());
    }
    {
        ProgramBuilder b;  // handlers, throws and endless recursion
        b.function("main", 0, 1)
            .pushHandler("caught")
            .pushInt(1)
            .throwValue()
            .label("caught")
            .pop()
            .pushInt(0)
            .call("down")
            .ret();
        b.function("down", 1, 1).loadLocal(0).pushInt(1).addInt().call("down").ret();
        WriteFileBytes(dir / "recursion.vhbc", b.build());
    }
    {
        ProgramBuilder b;  // function values and an enum, a global
        b.global("g");
        b.function("main", 0, 1)
            .makeFunction("twice")
            .pushInt(21)
            .callValue(1)
            .storeGlobal("g")
            .pushEnum("Color", "Red")
            .pop()
            .loadGlobal("g")
            .ret();
        b.function("twice", 1, 1).loadLocal(0).pushInt(2).mulInt().ret();
        WriteFileBytes(dir / "functions.vhbc", b.build());
    }
}

void AssetPackSeeds(const fs::path& dir) {
    const std::string text = "hello pack";
    AssetPackWriter stored;
    stored.Add("textures/a.txt", text).Add("sounds/b.bin", std::string(300, 'x'), PackMethod::kZlib);
    WriteFileBytes(dir / "two_entries.vhads", stored.Build());
    AssetPackWriter tricky;
    tricky.Add("../escape.txt", text)
        .Add("/abs/path.txt", text)
        .Add("dir/../../up.txt", text)
        .Add("levels/map.vhbsp", text)
        .Add("levels/map.json", text)
        .AddTombstone("textures/a.txt");
    WriteFileBytes(dir / "tricky_paths.vhads", tricky.Build());
    AssetPackWriter empty;
    WriteFileBytes(dir / "empty.vhads", empty.Build());
}

void IntegritySeeds(const fs::path& dir) {
    const std::string program = "VHBC program bytes";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(program.data()), program.size());
    WriteFileBytes(dir / "matching.chk", VantaHollow::Testing::MakeIntegritySidecar(bytes, "scripts/startup.vhbc"));
    WriteFileBytes(dir / "upper.chk",
                   VantaHollow::Testing::MakeIntegritySidecar(bytes, "scripts/startup.vhbc",
                                                              VantaHollow::Testing::kSidecarMixConstant, true));
    WriteFileBytes(dir / "other_key.chk", VantaHollow::Testing::MakeIntegritySidecar(bytes, "startup.vhbc"));
}

void AudioSeeds(const fs::path& dir) {
    std::vector<int16_t> mono(200), stereo(400);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(i * 97);
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<int16_t>(i * 31 - 5000);
    VantaHollow::Testing::WriteWav((dir / "mono.wav").string(), 1, 22050, mono);
    VantaHollow::Testing::WriteWav((dir / "stereo.wav").string(), 2, 48000, stereo);
}

void ImageSeeds(const fs::path& dir) {
    for (const int edge : {1, 3, 8}) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(edge * edge * 4));
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 13);
        std::vector<std::uint8_t> png;
        if (vh::platform::EncodePng(rgba.data(), edge, edge, &png))
            WriteFileBytes(dir / ("rgba" + std::to_string(edge) + ".png"), png);
    }
}

void SpriteDocumentSeeds(const fs::path& dir) {
    const std::string rgba(2 * 3 * 4, '\x7f');
    if (auto doc = SpriteDocument::EncodeSingleImage(2, 3, rgba)) WriteFileBytes(dir / "single.vhsp", *doc);
}

void MeshSeeds(const fs::path& dir) {
    using namespace VantaHollow::Testing;
    WriteFileBytes(dir / "full.vhmesh", Mesh1File{}.Build());
    Mesh1File legacy;
    legacy.legacy = true;
    WriteFileBytes(dir / "legacy.vhmesh", legacy.Build());
    Mesh2File chunked;
    chunked.chunks.push_back(SubmeshChunk({{.firstIndex = 0, .indexCount = 3}}));
    chunked.chunks.push_back(LodChunk({{.firstIndex = 0, .indexCount = 3, .switchDistance = 10.0f}}));
    chunked.chunks.push_back(ClusterChunk({{.firstIndex = 0, .indexCount = 3, .submeshIndex = 0}}));
    WriteFileBytes(dir / "chunked.vhmesh2", chunked.Build());
    SkinnedMesh1File skinned;
    skinned.clips.push_back({});
    WriteFileBytes(dir / "skinned.vhskm", skinned.Build());
}

void LevelSeeds(const fs::path& dir) {
    using namespace VantaHollow::Testing;
    WriteFileBytes(dir / "level.vhbsp", Bsp1File{}.Build());
    WriteFileBytes(dir / "level.nav", NavFile{}.Build());
    // Crafted ranges the readers must refuse without reading outside the
    // tables: a face range that wraps in 32 bits, a face past the index
    // table, a vertex index past the vertex table, leaf face ranges past the
    // face table (one of them wrapping).
    Bsp1File crafted;
    crafted.faces[0].firstIndex = 0xFFFFFFF0u;
    crafted.faces[0].indexCount = 0x20;
    crafted.faces.push_back({.firstIndex = 4, .indexCount = 6});
    crafted.indices[4] = 9999;
    crafted.leaves.push_back({{-1, -1, -1}, {3, 2, 2}, 7, 2});
    crafted.leaves.push_back({{-1, -1, -1}, {3, 2, 2}, 0xFFFFFFF0u, 0x20});
    WriteFileBytes(dir / "crafted_ranges.vhbsp", crafted.Build());
}

// The first byte picks the reader: even the META document, odd the sectors
// sidecar.
void LevelMetaSeeds(const fs::path& dir) {
    auto seed = [&dir](const char* name, char reader, const std::string& json) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(reader)};
        bytes.insert(bytes.end(), json.begin(), json.end());
        WriteFileBytes(dir / name, bytes);
    };
    seed("meta_full.bin", 0,
         R"({"format":"VHBSP_META1","render":{"shadows":{"enabled":true,"mapSize":2048,"lightDir":[0,-1,0.2]},)"
         R"("fog":{"fogEnabled":true,"color":[0.5,0.5,0.6],"start":5,"end":40},"skydome":{"texture":"sky.png",)"
         R"("segments":24,"rings":12}},"lights":[{"type":2,"pos":[1,2,3],"dir":[0,-1,0],"intensity":2,)"
         R"("radius":8}],"materials":[{"id":3,"name":"stone","diffuse":[1,1,1],"roughness":0.5}],)"
         R"("movementControllers":[{"id":2,"startPos":[0,0,0],"endPos":[0,3,0],"duration":4}],)"
         R"("entities":[{"type":1,"pos":[0,0,0]},{"kind":"ladder","pos":[7,-4,7],"halfSize":[1,4.5,1],)"
         R"("movementControllerIds":[7,3,3,-1],"soundCooldownMs":-5,"fog":{"density":0.1},"paramA":2.5}]})");
    seed("meta_strict_fails.bin", 2, R"({"lights":[{"intensity":"x"}]})");
    seed("sectors.bin", 1,
         R"({"format":"VHS_SECTORS1","sectors":[{"id":1,"floorHeight":0,"ceilingHeight":4,"lightLevel":0.5,)"
         R"("tag":3,"damaging":true}],"objectMappings":[{"objectIndex":0,"sectorId":1,"firstFace":0,"numFaces":6}]})");
    seed("sectors_other_format.bin", 3, R"({"format":"VHS_SECTORS2"})");
}

void FontSeeds(const fs::path& dir) {
    // The fonts the setup script installs for the demo, when present.
    for (const char* font : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"}) {
        std::error_code ec;
        if (fs::exists(font, ec))
            fs::copy_file(font, dir / fs::path(font).filename(), fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    const fs::path root(argv[1]);
    struct Maker {
        const char* harness;
        void (*make)(const fs::path&);
    };
    const Maker makers[] = {
        {"bytecode", BytecodeSeeds},   {"asset_pack", AssetPackSeeds},
        {"integrity", IntegritySeeds}, {"audio", AudioSeeds},
        {"image", ImageSeeds},         {"sprite_document", SpriteDocumentSeeds},
        {"font", FontSeeds},           {"mesh", MeshSeeds},
        {"level", LevelSeeds},         {"level_meta", LevelMetaSeeds},
    };
    try {
        for (const Maker& m : makers) {
            fs::create_directories(root / m.harness);
            m.make(root / m.harness);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
