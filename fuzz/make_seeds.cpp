// Writes the generated seed corpora: make_seeds <folder> fills <folder>/<harness>/
// with inputs made by the engine's own writers (bytecode, asset packs,
// integrity sidecars, WAV, PNG, sprite documents) and by hand below. The
// hand-made text and binary seeds that need no writer live in fuzz/corpus/.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework2d/sprite_document.h"
#include "platform/texture_files.h"
#include "tools/asset_pack_writer.h"
#include "tools/byte_writer.h"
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

// Each block assembles one program in its own scope and writes it as a file. The harness enters at
// "main" with as many Nil arguments as its arity, so every main here takes none and feeds its
// callees itself.
void BytecodeSeeds(const fs::path& dir) {
    {
        ProgramBuilder b;  // arithmetic, a loop and a call
        b.function("main", 0, 0).pushInt(10).call("sum").ret();
        // One parameter and two locals, the parameter being local 0 and the running total local 1.
        // The loop adds local 0 and counts it down until it is no longer above zero, so sum(10)
        // gives 10 + 9 + ... + 1 = 55.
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
        // The dup puts the struct on the stack twice, once for setField and once for the getField
        // that reads 1.5 back.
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
        // The thrown 1 lands at "caught", where the pop drops it before the recursion starts with
        // argument 0.
        b.function("main", 0, 1)
            .pushHandler("caught")
            .pushInt(1)
            .throwValue()
            .label("caught")
            .pop()
            .pushInt(0)
            .call("down")
            .ret();
        // down(n) calls down(n + 1) with no base case, so its ret is not reached. The run ends at
        // a limit of the machine or at the harness's instruction or time budget.
        b.function("down", 1, 1).loadLocal(0).pushInt(1).addInt().call("down").ret();
        WriteFileBytes(dir / "recursion.vhbc", b.build());
    }
    {
        ProgramBuilder b;  // function values and an enum, a global
        b.global("g");
        // The function value is called with one argument, so twice(21) leaves 42, which goes
        // through the global "g" and back as the result. The enum value is popped at once to keep
        // the stack level.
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
    {
        ProgramBuilder b;  // an endless loop of calls into a frame of 16,385 locals
        // The pop drops the Nil that "wide" returns, so the stack does not grow from round to
        // round. A round is five instructions, so a clock read only every 1,024 of them would let
        // about 200 of these frames be set up in between; this is the case the harness's check at
        // calls and returns is for.
        b.function("main", 0, 0).label("again").call("wide").pop().jump("again");
        b.function("wide", 0, 16385).pushNil().ret();
        WriteFileBytes(dir / "wide_frames.vhbc", b.build());
    }
}

// Three packs: a plain one, one whose entry names are awkward to resolve, and one with no entries
// at all.
void AssetPackSeeds(const fs::path& dir) {
    const std::string text = "hello pack";
    AssetPackWriter stored;
    // The first entry takes the writer's default method. The second is 300 equal bytes, which
    // compress well, so the unpacked size differs clearly from the stored one.
    stored.Add("textures/a.txt", text).Add("sounds/b.bin", std::string(300, 'x'), PackMethod::kZlib);
    WriteFileBytes(dir / "two_entries.vhads", stored.Build());
    AssetPackWriter tricky;
    // Names that climb out of the folder, directly or after a detour: "dir/../../up.txt" cancels
    // "dir" and then goes one level above the root. The two "levels/map" entries differ in
    // extension alone, and the tombstone names a file that this pack does not itself add.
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

// The program text must stay the same as the one the integrity harness passes to
// verifyBytecodeIntegrity. If either changes alone, these sidecars describe other bytes and the
// seeds stop reaching the matching case.
void IntegritySeeds(const fs::path& dir) {
    const std::string program = "VHBC program bytes";
    // A view into the string's own storage, without its terminating zero, so the string has to
    // outlive the calls below.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(program.data()), program.size());
    WriteFileBytes(dir / "matching.chk", VantaHollow::Testing::MakeIntegritySidecar(bytes, "scripts/startup.vhbc"));
    // Same bytes and path as matching.chk. The mix constant has to be spelled out here to reach
    // the flag after it.
    WriteFileBytes(dir / "upper.chk",
                   VantaHollow::Testing::MakeIntegritySidecar(bytes, "scripts/startup.vhbc",
                                                              VantaHollow::Testing::kSidecarMixConstant, true));
    // Differs from matching.chk in the path alone, which lacks the "scripts/" folder.
    WriteFileBytes(dir / "other_key.chk", VantaHollow::Testing::MakeIntegritySidecar(bytes, "startup.vhbc"));
}

void AudioSeeds(const fs::path& dir) {
    // Both files last 200 frames: 200 samples for one channel, 400 for two.
    std::vector<int16_t> mono(200), stereo(400);
    // The highest value is 199 * 97 = 19303, so the ramp stays inside 16 bits.
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(i * 97);
    // The index is unsigned, so below i = 162 the subtraction wraps and the cast to 16 bits brings
    // back the negative value: i = 0 gives -5000, i = 161 gives -9, and the last sample is 7369.
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<int16_t>(i * 31 - 5000);
    VantaHollow::Testing::WriteWav((dir / "mono.wav").string(), 1, 22050, mono);
    VantaHollow::Testing::WriteWav((dir / "stereo.wav").string(), 2, 48000, stereo);
}

void ImageSeeds(const fs::path& dir) {
    // Square images of 4, 36 and 256 bytes of pixels, from a single pixel up.
    for (const int edge : {1, 3, 8}) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(edge * edge * 4));
        // The cast keeps the product modulo 256, so byte 20 holds 260 - 256 = 4. As 13 is odd, the
        // 256 bytes of the largest image hold each byte value once.
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 13);
        std::vector<std::uint8_t> png;
        // An image that fails to encode is left out and the run goes on, so a missing seed shows
        // up only as a missing file.
        if (vh::platform::EncodePng(rgba.data(), edge, edge, &png))
            WriteFileBytes(dir / ("rgba" + std::to_string(edge) + ".png"), png);
    }
}

void SpriteDocumentSeeds(const fs::path& dir) {
    // Width 2 and height 3 differ, so a reader that swaps them does not get the same picture. The
    // string must hold width * height * 4 = 24 bytes.
    const std::string rgba(2 * 3 * 4, '\x7f');
    if (auto doc = SpriteDocument::EncodeSingleImage(2, 3, rgba)) WriteFileBytes(dir / "single.vhsp", *doc);
}

// The name's length byte (0: the empty entry name the encoder writes), then
// the document.
void SpriteImageSeeds(const fs::path& dir) {
    const std::string rgba(3 * 2 * 4, '\x40');
    if (auto doc = SpriteDocument::EncodeSingleImage(3, 2, rgba)) {
        // The buffer starts as the length byte 0, so the document follows it at once.
        Bytes bytes{0};
        bytes.insert(bytes.end(), doc->begin(), doc->end());
        WriteFileBytes(dir / "single.bin", bytes);
        // The same buffer is edited in place, so single.bin has to be written before this point.
        // The length 6 must match the six letters put in right after it; the document behind them
        // is unchanged.
        bytes[0] = 6;
        bytes.insert(bytes.begin() + 1, {'s', 'p', 'r', 'i', 't', 'e'});
        WriteFileBytes(dir / "named.bin", bytes);
    }
}

void MeshSeeds(const fs::path& dir) {
    using namespace VantaHollow::Testing;
    WriteFileBytes(dir / "full.vhmesh", Mesh1File{}.Build());
    // The same default mesh, written in the writer's legacy form.
    Mesh1File legacy;
    legacy.legacy = true;
    WriteFileBytes(dir / "legacy.vhmesh", legacy.Build());
    // All three chunks cover indices 0 to 2, a single triangle, and the cluster names submesh 0,
    // the one submesh listed. Keep them in step when a range changes.
    Mesh2File chunked;
    chunked.chunks.push_back(SubmeshChunk({{.firstIndex = 0, .indexCount = 3}}));
    chunked.chunks.push_back(LodChunk({{.firstIndex = 0, .indexCount = 3, .switchDistance = 10.0f}}));
    chunked.chunks.push_back(ClusterChunk({{.firstIndex = 0, .indexCount = 3, .submeshIndex = 0}}));
    WriteFileBytes(dir / "chunked.vhmesh2", chunked.Build());
    SkinnedMesh1File skinned;
    // Adds one clip with default contents, so the clip part of the reader has something to read.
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
    // With the count below, the end is 0xFFFFFFF0 + 0x20, which is 0x10 in 32 bits. A check done
    // in 32 bits would take it for a small, valid end.
    crafted.faces[0].firstIndex = 0xFFFFFFF0u;
    crafted.faces[0].indexCount = 0x20;
    // Covers indices 4 to 9 and starts at the index that is spoiled next.
    crafted.faces.push_back({.firstIndex = 4, .indexCount = 6});
    crafted.indices[4] = 9999;
    crafted.leaves.push_back({{-1, -1, -1}, {3, 2, 2}, 7, 2});
    // The same wrapping sum as in face 0, this time as a leaf's face range; the leaf above starts
    // at face 7 without wrapping.
    crafted.leaves.push_back({{-1, -1, -1}, {3, 2, 2}, 0xFFFFFFF0u, 0x20});
    WriteFileBytes(dir / "crafted_ranges.vhbsp", crafted.Build());
}

// The first byte picks the reader: even the META document, odd the sectors
// sidecar.
void LevelMetaSeeds(const fs::path& dir) {
    // Puts the reader byte in front of the text. The JSON goes in without a terminating zero, so
    // the document ends exactly at the input's last byte.
    auto seed = [&dir](const char* name, char reader, const std::string& json) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(reader)};
        bytes.insert(bytes.end(), json.begin(), json.end());
        WriteFileBytes(dir / name, bytes);
    };
    // Besides covering many sections, the ladder entity carries values the harness has rules for.
    // Controller ids must come out strictly ascending and not negative, so at most 3, 7 can be
    // left of 7, 3, 3, -1, and the cooldown of -5 must not come out negative.
    seed("meta_full.bin", 0,
         R"({"format":"VHBSP_META1","render":{"shadows":{"enabled":true,"mapSize":2048,"lightDir":[0,-1,0.2]},)"
         R"("fog":{"fogEnabled":true,"color":[0.5,0.5,0.6],"start":5,"end":40},"skydome":{"texture":"sky.png",)"
         R"("segments":24,"rings":12}},"lights":[{"type":2,"pos":[1,2,3],"dir":[0,-1,0],"intensity":2,)"
         R"("radius":8}],"materials":[{"id":3,"name":"stone","diffuse":[1,1,1],"roughness":0.5}],)"
         R"("movementControllers":[{"id":2,"startPos":[0,0,0],"endPos":[0,3,0],"duration":4}],)"
         R"("entities":[{"type":1,"pos":[0,0,0]},{"kind":"ladder","pos":[7,-4,7],"halfSize":[1,4.5,1],)"
         R"("movementControllerIds":[7,3,3,-1],"soundCooldownMs":-5,"fog":{"density":0.1},"paramA":2.5}]})");
    // Reader byte 2 is even as well, so this goes to the META reader, with text where the
    // intensity is otherwise a number.
    seed("meta_strict_fails.bin", 2, R"({"lights":[{"intensity":"x"}]})");
    seed("sectors.bin", 1,
         R"({"format":"VHS_SECTORS1","sectors":[{"id":1,"floorHeight":0,"ceilingHeight":4,"lightLevel":0.5,)"
         R"("tag":3,"damaging":true}],"objectMappings":[{"objectIndex":0,"sectorId":1,"firstFace":0,"numFaces":6}]})");
    // Reader byte 3 is odd, so the sectors reader gets a document with a different format tag.
    seed("sectors_other_format.bin", 3, R"({"format":"VHS_SECTORS2"})");
}

// The query in front (bodies, start, goal, a point), then the sidecar.
void NavQuerySeeds(const fs::path& dir) {
    using namespace VantaHollow::Testing;
    auto seed = [&dir](const char* name, std::uint8_t bodies, std::uint16_t start, std::uint16_t goal,
                       const NavFile& nav) {
        // The order of the writes is the input's layout. Without bodies the query takes 1 + 2 + 2
        // + 12 = 17 bytes before the sidecar; each body adds 16.
        ByteWriter w;
        w.U8(bodies);
        for (std::uint8_t i = 0; i < bodies; ++i) {
            for (float v : {1.0f, 0.0f, 0.0f, 0.4f}) w.F32(v);
        }
        w.U16(start);
        w.U16(goal);
        for (float v : {0.5f, 0.0f, 0.5f}) w.F32(v);
        w.Bytes(nav.Build());
        WriteFileBytes(dir / name, w.Data());
    };
    seed("triangle.bin", 0, 0, 2, NavFile{});
    // The same query as triangle.bin, with one body added.
    seed("blocked.bin", 1, 0, 2, NavFile{});
    // Fans between the start and a hub, each improving the hub's cost as the
    // search takes it out.
    NavFile fans;
    // Waypoint 0 is the start, 1 the far goal and 2 the hub; the loops below add theirs from
    // number 3 on.
    fans.waypoints = {{0, 0, 0}, {1000, 0, 0}, {50, 0, 100}};
    fans.edges.clear();
    // By straight-line distance, a later waypoint lies farther from the start but gives a shorter
    // way to the hub: 50 + 100 = 150 through the first, about 70.5 + 50.3 = 120.8 through the
    // last. Taken nearest first, each one lowers the hub's cost again.
    for (std::uint32_t i = 0; i < 200; ++i) {
        const auto f = static_cast<std::uint32_t>(fans.waypoints.size());
        fans.waypoints.push_back({50, 0, 50.0f * static_cast<float>(i) / 200.0f});
        fans.edges.push_back({0, f});
        fans.edges.push_back({f, 2});
    }
    // 200 more waypoints hang off the hub in 10 rows of 20; j / 20 is a whole-number division that
    // gives the row. No edge touches waypoint 1, so the search has to run through all of these
    // without reaching its goal.
    for (std::uint32_t j = 0; j < 200; ++j) {
        const auto l = static_cast<std::uint32_t>(fans.waypoints.size());
        fans.waypoints.push_back({50.0f + static_cast<float>(j % 20), 0, 110.0f + static_cast<float>(j / 20)});
        fans.edges.push_back({2, l});
    }
    seed("fans_and_hub.bin", 0, 0, 1, fans);
}

// The call byte (0 region quads, 1 world quads, 2 cached world quads, 3 the
// matrix, 4 triangles), then the packed text.
void Renderer3dPackedSeeds(const fs::path& dir) {
    using VantaHollow::Testing::ByteWriter;
    ByteWriter region;
    region.U8(0);
    // The count of records that follow. Each is an id and eight integers, 36 bytes, so the whole
    // input is 1 + 4 + 2 * 36 = 77 bytes.
    region.U32(2);
    for (std::int32_t id : {1, 2}) {
        region.U32(static_cast<std::uint32_t>(id));
        for (std::int32_t v : {0, 0, 4, -4, 10, 10, 32, 32}) region.I32(v);
    }
    WriteFileBytes(dir / "region.bin", region.Data());
    // Calls 1 and 2 get the same payload, so the plain and the cached path start from equal input.
    for (std::uint8_t call : {1, 2}) {
        ByteWriter world;
        world.U8(call);
        world.U32(1);
        world.U32(1);
        // Four corners of three coordinates, a flat square of side 16 at height 0, followed by
        // four pairs, one for each corner in the same order.
        for (std::int32_t v : {0, 0, 0, 16, 0, 0, 0, 0, 16, 16, 0, 16}) world.I32(v);
        for (std::int32_t v : {0, 0, 4, 0, 0, 4, 4, 4}) world.I32(v);
        WriteFileBytes(dir / ("world" + std::to_string(call) + ".bin"), world.Data());
    }
    ByteWriter matrix;
    matrix.U8(3);
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this is the identity whether
    // it is read by rows or by columns.
    for (int i = 0; i < 16; ++i) matrix.F32(i % 5 == 0 ? 1.0f : 0.0f);
    WriteFileBytes(dir / "matrix.bin", matrix.Data());
    ByteWriter triangles;
    // Call 4 with one step of five added: 9 % 5 gives the call and 9 / 5 the texture id.
    triangles.U8(4 + 5);  // texture id 1
    // A length in bytes, not a count of vertices: three vertices of nine floats, 108 bytes.
    triangles.U32(3 * 9 * 4);
    const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& c : corners) {
        for (float v : {c[0], c[1], 0.0f, c[0], c[1], 1.0f, 1.0f, 1.0f, 1.0f}) triangles.F32(v);
    }
    // No length is written for the indices; they are simply the rest of the input.
    for (std::uint32_t i : {0u, 1u, 2u}) triangles.U32(i);
    WriteFileBytes(dir / "triangles.bin", triangles.Data());
}

// A TrueType font of four glyphs, a few hundred bytes, so the harness starts
// from inputs it can take apart quickly: .notdef (empty), a square and a
// triangle for 'A' and 'B', and 'C' as the square placed again by a
// composite glyph.
Bytes TinyTrueTypeFont() {
    using VantaHollow::Testing::ByteWriter;
    // TrueType stores its numbers high byte first. Negative values keep their low 16 bits, so -200
    // is written as FF 38.
    auto be16 = [](ByteWriter& w, int v) {
        w.U8(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        w.U8(static_cast<std::uint8_t>(v & 0xFF));
    };
    auto be32 = [&](ByteWriter& w, std::uint32_t v) {
        be16(w, static_cast<int>(v >> 16));
        be16(w, static_cast<int>(v & 0xFFFF));
    };
    // Simple glyphs of one contour, every point on the curve, 16-bit deltas.
    auto simple = [&](const std::vector<std::pair<int, int>>& points) {
        ByteWriter g;
        // Start values outside the coordinates used here, so the first point replaces all four.
        // The list must not be empty, or they would be written out as the bounds.
        int minX = 1 << 20, minY = 1 << 20, maxX = -(1 << 20), maxY = -(1 << 20);
        for (const auto& [x, y] : points) {
            minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
        // The contour count, the bounds, the number of the contour's last point (3 for the square)
        // and an instruction length of zero.
        for (int v : {1, minX, minY, maxX, maxY, static_cast<int>(points.size()) - 1, 0}) be16(g, v);
        for (std::size_t i = 0; i < points.size(); ++i) g.U8(1);
        int last = 0;
        // exchange hands back the previous x while storing the new one, so the square's 100, 500,
        // 500, 100 becomes 100, 400, 0, -400. The reset below starts y from zero again.
        for (const auto& p : points) be16(g, p.first - std::exchange(last, p.first));
        last = 0;
        for (const auto& p : points) be16(g, p.second - std::exchange(last, p.second));
        return g.Data();
    };
    // The position in this list is the glyph number, which the cmap, loca and hmtx tables below
    // rely on.
    std::vector<Bytes> glyphs;
    glyphs.push_back({});
    glyphs.push_back(simple({{100, 0}, {500, 0}, {500, 600}, {100, 600}}));
    glyphs.push_back(simple({{100, 0}, {500, 0}, {300, 600}}));
    {
        ByteWriter g;  // the square moved right by 50: words, x/y offsets
        // A contour count of -1 marks a composite. The flags 3 say that the two offsets are words
        // and are distances; the 1 after them is the square's glyph number.
        for (int v : {-1, 150, 0, 550, 600, 0x0003, 1, 50, 0}) be16(g, v);
        glyphs.push_back(g.Data());
    }
    ByteWriter glyf, loca;
    for (Bytes& g : glyphs) {
        // Pads each glyph to a multiple of four before its successor's offset is taken: the
        // square's 34 bytes become 36, the triangle's 29 become 32.
        if (g.size() % 4) g.resize(g.size() + 4 - g.size() % 4, 0);
        be32(loca, static_cast<std::uint32_t>(glyf.Size()));
        glyf.Bytes(g);
    }
    // The table needs one entry more than there are glyphs, since a glyph's length is the next
    // offset minus its own. The offsets are 0, 0, 36, 68, 88; the equal first two make .notdef
    // empty.
    be32(loca, static_cast<std::uint32_t>(glyf.Size()));

    ByteWriter cmap;
    for (int v : {0, 1, 3, 1}) be16(cmap, v);
    // The subtable starts after the 4-byte header and its one 8-byte record. The delta 1 - 65
    // below turns code 65 into glyph 1 and 67 into glyph 3.
    be32(cmap, 12);
    // Format 4: 'A' to 'C' give glyphs 1 to 3, and the closing segment.
    for (int v : {4, 16 + 8 * 2, 0, 4, 4, 1, 0, 67, 0xFFFF, 0, 65, 0xFFFF, 1 - 65, 1, 0, 0}) be16(cmap, v);
    ByteWriter head;
    be32(head, 0x00010000);
    be32(head, 0x00010000);
    be32(head, 0);
    be32(head, 0x5F0F3CF5);
    be16(head, 0);
    be16(head, 1000);
    head.Zeros(16);
    // The 1 next to the end declares 32-bit loca offsets and must agree with the be32 writes
    // above.
    for (int v : {100, 0, 550, 600, 0, 8, 2, 1, 0}) be16(head, v);
    ByteWriter hhea;
    be32(hhea, 0x00010000);
    // The closing 4 is the number of metric pairs and must match the loop that fills hmtx.
    for (int v : {800, -200, 0, 650, 100, 100, 550, 1, 0, 0, 0, 0, 0, 0, 0, 4}) be16(hhea, v);
    ByteWriter hmtx;
    for (int i = 0; i < 4; ++i) {
        be16(hmtx, 650);
        be16(hmtx, 100);
    }
    ByteWriter maxp;
    // Version 0.5 of this table holds nothing but the glyph count after it.
    be32(maxp, 0x00005000);
    be16(maxp, 4);

    // Sorted by tag, as readers may search the directory that way. Both loops below walk this one
    // list, which keeps the offsets and the data in the same order.
    const std::pair<const char*, const ByteWriter*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                                {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                                {"maxp", &maxp}};
    ByteWriter font;
    be32(font, 0x00010000);
    // Seven tables, then the search fields derived from that: 4 * 16 = 64, the exponent 2, and 7 *
    // 16 - 64 = 48. A new table changes all of them and the 7 in the next line.
    for (int v : {7, 64, 2, 48}) be16(font, v);
    std::uint32_t offset = 12 + 16 * 7;
    for (const auto& [tag, table] : tables) {
        font.Text(std::string_view(tag, 4));
        be32(font, 0);
        be32(font, offset);
        // The directory gets the true length, while the next offset moves on by the length rounded
        // up to four: head is 54 bytes and takes up 56.
        be32(font, static_cast<std::uint32_t>(table->Size()));
        offset += static_cast<std::uint32_t>((table->Size() + 3) / 4 * 4);
    }
    for (const auto& [tag, table] : tables) {
        font.Bytes(table->Data());
        // Must add exactly the rounding used for the offsets, or the later tables would not lie
        // where the directory says. The outer % 4 gives no padding to a table that already fits.
        font.Zeros((4 - table->Size() % 4) % 4);
    }
    return font.Data();
}

void FontSeeds(const fs::path& dir) {
    WriteFileBytes(dir / "tiny.ttf", TinyTrueTypeFont());
    // The fonts the setup script installs for the demo, when present.
    for (const char* font : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"}) {
        // Errors of the lookup and the copy go into this code and are not looked at, so a machine
        // without these fonts still gets tiny.ttf and a normal exit.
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
        // Names the subfolder under the root that the function fills.
        const char* harness;
        void (*make)(const fs::path&);
    };
    const Maker makers[] = {
        {"bytecode", BytecodeSeeds},
        {"asset_pack", AssetPackSeeds},
        {"integrity", IntegritySeeds},
        {"audio", AudioSeeds},
        {"image", ImageSeeds},
        {"sprite_document", SpriteDocumentSeeds},
        {"font", FontSeeds},
        {"mesh", MeshSeeds},
        {"level", LevelSeeds},
        {"level_meta", LevelMetaSeeds},
        {"sprite_image", SpriteImageSeeds},
        {"nav_query", NavQuerySeeds},
        {"renderer3d_packed", Renderer3dPackedSeeds},
    };
    // The first exception ends the run with status 1; seeds written before it stay on disk.
    try {
        for (const Maker& m : makers) {
            // The makers write straight into their folder, so it has to exist first. One left from
            // an earlier run is no error.
            fs::create_directories(root / m.harness);
            m.make(root / m.harness);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
