/*
 * Checks SHA-256 against published digests, fed in pieces and read from a file, and the empty
 * result for a file that cannot be hashed.
 */
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "update/Sha256.h"

TEST(Sha256, KnownDigestsWholeAndFromFiles)
{
    IsolatedEnv env;
    const struct {
        QByteArray input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 pieces;
        // 4099 is no multiple of the 64-byte block, so pieces end inside blocks and the carried
        // rest is tested. For empty input Update is not called at all.
        for (qsizetype at = 0; at < c.input.size(); at += 4099)
            pieces.Update(c.input.constData() + at, std::size_t(std::min<qsizetype>(4099, c.input.size() - at)));
        EXPECT_EQ(pieces.HexDigest(), c.digest) << c.input.size();
        EXPECT_EQ(GetFileSHA256(env.WriteFile("f.bin", c.input)), c.digest) << c.input.size();
    }
    EXPECT_EQ(GetFileSHA256(env.Path("missing")), QString());
    EXPECT_EQ(GetFileSHA256(env.Root()), QString()) << "a folder";
    // A stop flag set beforehand gives the empty string even for a readable file.
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(GetFileSHA256(env.WriteFile("f.bin", "abc"), stopped), QString());
}
