// SHA-256 against the standard's test vectors, and lengths around the
// padding's block edge.
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256Test, StandardVectors)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    for (const Case& c : {
             Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
             Case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
         })
        EXPECT_EQ(platform::sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256Test, LengthsAtThePaddingEdgeGiveDistinctDigests)
{
    // 55 bytes pad into one block, 56 need a second: each length must differ
    // from its neighbours and from itself with one byte changed.
    for (std::size_t n : {55u, 56u, 63u, 64u, 65u}) {
        const std::string text(n, 'x');
        std::string changed = text;
        changed[n / 2] = 'y';
        EXPECT_NE(platform::sha256Hex(text), platform::sha256Hex(changed)) << n;
        EXPECT_NE(platform::sha256Hex(text), platform::sha256Hex(text + "x")) << n;
        EXPECT_EQ(platform::sha256Hex(text).size(), 64u);
    }
}

}  // namespace
