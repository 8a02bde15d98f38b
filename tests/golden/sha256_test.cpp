#include "tests/support/sha256.h"

#include <gtest/gtest.h>

namespace {

// The FIPS 180-2 examples: one block, a message of 56 bytes whose padding
// takes a second block, a million bytes; and the empty message.
TEST(Sha256, GivesTheStandardsDigests)
{
    struct Case {
        testkit::Bytes message;
        const char* digest;
    };
    const Case cases[] = {
        {testkit::text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {testkit::text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {testkit::Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(testkit::sha256_hex(c.message), c.digest);
    }
}

} // namespace
