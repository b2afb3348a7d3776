// `hash.md5` and `base64` against the published test vectors, and the strict
// decoder's refusals.

#include <gtest/gtest.h>

#include "script/stdlib/hash_module.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
namespace Hash = BrackwenScript::Script::Stdlib::Hash;

// Calls the digest and base64 functions directly with argument vectors, then reaches them through
// a small bytecode program on a virtual machine. The direct tests walk tables of inputs and
// compare whole result strings, with the case name traced so that a failure tells its row. The two
// kinds of failure stay apart: arguments of the wrong kind or count raise an error with a fixed
// text, while malformed base64 text gives nil. The program test has to register both modules
// before its functions run, because their calls are resolved through the machine.
TEST(HashTest, Md5Digests) {
    struct Case {
        std::string_view name;
        // Holds a std::string, not a view of a literal, so that a message made of one zero byte
        // keeps its length of 1.
        std::string message;
        std::string_view digest;
    };
    // MD5 appends one marker byte and an eight-byte length. For 55 bytes that gives 55 + 1 + 8 =
    // 64, exactly one block, while 56 bytes give 65 and need a second one.
    const Case cases[] = {
        // RFC 1321, appendix A.5.
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"alphanumerics", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"eighty digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Raw bytes, and the lengths where the padding spills into a second block.
        {"zero byte", std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71"},
        {"byte 255", "\xff", "00594fd4f42ba43fc1ca0427a0576295"},
        {"55 bytes: length fits the block", std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {"56 bytes: length needs another block", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {"64 bytes: one whole block", std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {"65 bytes", std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hash::md5({S(c.message)}).asString(), c.digest);
    }
}

TEST(HashTest, ArgumentsFollowReferences) {
    // A named local, because the references below hold its address and must have something to
    // point at during both calls.
    Value message = S("abc");
    EXPECT_EQ(Hash::md5({Value::fromRef(&message)}).asString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hash::base64Encode({Value::fromRef(&message)}).asString(), "YWJj");
    struct Case {
        std::string_view name;
        Value (*fn)(const Args&);
        Args args;
        std::string error;
    };
    // A missing argument, a wrong kind and one argument too many share the same text, which names
    // the expected signature and not what was passed.
    const Case cases[] = {
        {"md5 of an Int", Hash::md5, {I(1)}, "hash.md5 expected (String)"},
        {"md5 without argument", Hash::md5, {}, "hash.md5 expected (String)"},
        {"encode of nil", Hash::base64Encode, {Nil()}, "base64.encode expected (String)"},
        {"decode of two Strings", Hash::base64Decode, {S("a"), S("b")}, "base64.decode expected (String)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { c.fn(c.args); }), c.error);
    }
}

TEST(Base64Test, StandardVectorsBothWays) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string text;
    };
    // Worked for "f": 0x66 is 01100110, split into 011001 (25, Z) and 10 filled up to 100000 (32,
    // g), then two pads. The bytes fb ff bf split into 62, 63, 62, 63, which spell "+/+/".
    const Case cases[] = {
        // RFC 4648, section 10.
        {"empty", "", ""},
        {"f", "f", "Zg=="},
        {"fo", "fo", "Zm8="},
        {"foo", "foo", "Zm9v"},
        {"foob", "foob", "Zm9vYg=="},
        {"fooba", "fooba", "Zm9vYmE="},
        {"foobar", "foobar", "Zm9vYmFy"},
        // Every byte value survives, the last two letters of the alphabet too.
        {"zero byte alone", std::string(1, '\0'), "AA=="},
        {"byte 255 alone", "\xff", "/w=="},
        {"high bytes", "\xfb\xff\xbf", "+/+/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hash::base64Encode({S(c.bytes)}).asString(), c.text);
        const Value decoded = Hash::base64Decode({S(c.text)});
        // Stops the test here if the decoder refused the text, so that the next line reads only a
        // real String.
        ASSERT_TRUE(decoded.is(ValueKind::String));
        EXPECT_EQ(decoded.asString(), c.bytes);
    }
}

TEST(Base64Test, StrictDecoderRefusesMalformedText) {
    struct Case {
        std::string_view name;
        std::string text;
    };
    // Several rows have a length divisible by four, such as "Zm9\n" and "Zm-v", so the length
    // check alone can't refuse them and the characters themselves must be looked at.
    const Case cases[] = {
        {"length 3", "Zm9"},
        {"length 5", "Zm9vY"},
        {"blank inside", "Zm 9"},
        {"line break inside", "Zm9v\nZm8="},
        {"trailing line break", "Zm9\n"},
        {"pad in a group before the last", "Zg==Zm9v"},
        {"pad as first character", "=Zm9"},
        {"pad as second character", "Z==="},
        {"pad followed by a letter", "Zm=v"},
        {"URL-safe minus", "Zm-v"},
        {"URL-safe underscore", "Zm_v"},
        {"zero byte", std::string("Zm9\0", 4)},
        {"byte above ASCII", "Zm9\xc3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Hash::base64Decode({S(c.text)}).isNil());
    }
    // The unused low bits of the last character are not looked at.
    EXPECT_EQ(Hash::base64Decode({S("Zh==")}).asString(), "f");
}

TEST(HashProgramTest, ScriptsReachTheModulesByNameAndDenseId) {
    using BrackwenScript::Script::VM::VirtualMachine;
    using BrackwenScript::Script::VM::VMError;
    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_hash(vm));
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_base64(vm));
    // A second registration of the same module reports false, and the calls below show that the
    // first one still works.
    EXPECT_FALSE(BrackwenScript::Script::Stdlib::registerStdlibVM_base64(vm));
    ProgramBuilder b;
    b.function("md5", 0, 0).pushString("abc").callHostId(12, 1, 1).ret();
    // Encodes by name and decodes by id, so "foob" becomes "Zm9vYg==" and comes back only if both
    // routes reach the same module.
    b.function("roundTrip", 0, 0)
        .pushString("foob")
        .callHost("base64", "encode", 1)
        .callHostId(11, 2, 1)  // decode
        .ret();
    b.function("wrongKind", 0, 0).pushInt(1).callHost("hash", "md5", 1).ret();
    const auto program = b.load();
    EXPECT_EQ(text(vm.callFunction(program, "md5", {})), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(text(vm.callFunction(program, "roundTrip", {})), "foob");
    try {
        vm.callFunction(program, "wrongKind", {});
        ADD_FAILURE() << "no error";
    } catch (const VMError& e) {
        // The function's own text follows a prefix that the calling instruction adds. The direct
        // call in the table above gives the same text without it.
        EXPECT_EQ(e.message, "CallHostModule 'hash.md5': hash.md5 expected (String)");
    }
}

}  // namespace
