/*
 * Compares SHA-256 digests with known ones, hashing every message twice: in one call and through a
 * hasher fed in pieces. Both digests are turned into lowercase hex text, the form of the table.
 */
#include "core/sha256.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using vh::core::Sha256Digest;

std::string Hex(const Sha256Digest& digest) {
    std::string text;
    // Two hex digits and the terminator that snprintf writes.
    char pair[3];
    for (const std::uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::span<const std::uint8_t> Sha256AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FIPS 180 example messages.
TEST(Sha256, PublishedVectorsOneShotAndIncremental) {
    struct Case {
        std::string_view name;
        std::string message;
        std::string_view digest;
    };
    const Case cases[] = {
        {"empty message", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks after padding", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896-bit message",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"one million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The first case is the empty message, so its Finish comes without any Update before it.
    vh::core::Sha256Hasher reused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(vh::core::Sha256(Sha256AsBytes(c.message))), c.digest);
        // Uneven pieces cross block boundaries in every way. One hasher serves
        // every case: each Finish must leave it as new.
        const std::span<const std::uint8_t> message = Sha256AsBytes(c.message);
        // Pieces grow by one byte, 1, 2, 3 up to 97, then start again at 1. The position advances
        // by the old step before the step changes, so no byte is skipped or fed twice, and min
        // cuts the last piece to what remains.
        for (std::size_t at = 0, step = 1; at < message.size(); at += step, step = step % 97 + 1)
            reused.Update(message.subspan(at, std::min(step, message.size() - at)));
        EXPECT_EQ(Hex(reused.Finish()), c.digest);
    }
}

}  // namespace
