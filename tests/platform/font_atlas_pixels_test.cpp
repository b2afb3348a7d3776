// The atlas a font load makes, level by level, byte for byte: however it is
// built, the texture holds the same pixels. The hashes were recorded from
// loads that uploaded level 0 and let the driver generate the mips.

#include <cstdint>
#include <filesystem>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/texture.h"
#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Takes each byte in turn, xor first and multiply second, with unsigned wraparound at 64 bits, so
// both value and position of a byte matter. The recorded hashes hold only for this start value,
// multiplier and order; changing one of them means recording every hash again.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// One hash per mip level, level 0 first.
std::vector<uint64_t> LevelHashes(const VYR_Texture* atlas) {
    std::vector<uint64_t> hashes;
    // The binding is put back at the end, so reading the atlas does not change which texture later
    // code finds bound.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    // Rows are packed without padding, to match the buffer of w * h * 4 bytes below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0; level < atlas->mipLevels; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        // Sized from the level's own dimensions, since each level halves the one before: 4 bytes a
        // pixel makes 16 bytes for a 2x2 level.
        std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        hashes.push_back(Fnv1a(px));
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return hashes;
}

using FontAtlasPixels = DeviceTest;

TEST_F(FontAtlasPixels, EveryMipLevelOfTheUiFontsIsUnchanged) {
    if (!std::filesystem::exists(kRegular) || !std::filesystem::exists(kBold))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    struct Case {
        const char* path;
        float size;
        std::vector<uint64_t> hashes;
    };
    // The hashes hold for particular font files, so another release of the fonts can change them.
    // The two Regular rows agree in their last two hashes: at 2x2 and 1x1 pixels the sizes 16 and
    // 12 no longer differ.
    const Case cases[] = {
        {kRegular,
         16,
         {415412532856161678ull, 214835949535627734ull, 17523109244922902645ull, 4610864178359510383ull,
          288447239101492769ull, 8778075804085454801ull, 13056726718887225701ull, 3887436277815095673ull,
          3584178220802172876ull, 9433452941806975947ull, 2697196449599352915ull, 12128227059733832323ull,
          4924877937726345841ull}},
        {kBold,
         18,
         {1634688569884740171ull, 18414266835373898136ull, 12021333296965800773ull, 3756635156467016519ull,
          12953848709479040023ull, 1188090826722444759ull, 10718753872334028439ull, 18320615092325862997ull,
          17250396991278707366ull, 4523786441438209417ull, 4193310108258131379ull, 9017041957650710475ull,
          4924874639191461208ull}},
        {kRegular,
         12,
         {8962600642820333052ull, 13314090608286631193ull, 2310926816598038848ull, 15262263658084792775ull,
          12496699431685218269ull, 12981344170053337371ull, 5143323148789954334ull, 18413821721112716922ull,
          7335299740567762186ull, 10032817605118388147ull, 14040705523099155811ull, 12128227059733832323ull,
          4924877937726345841ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " at " << c.size);
        VYR_Font* font = VYR_LoadFont(device, c.path, c.size, 32, 96);
        ASSERT_NE(font, nullptr);
        // A full chain from 4096 down to 1 has 13 levels, as 4096 is 2 to the power 12. Each row
        // lists that many hashes.
        ASSERT_EQ(font->atlas->mipLevels, 13);
        const std::vector<uint64_t> got = LevelHashes(font->atlas);
        EXPECT_EQ(got, c.hashes);
        VYR_UnloadFont(font);
    }
}

}  // namespace
}  // namespace vh::platform::test
