#include "md5.h"

#include "Md5Message.h"
#include "Md5Oracle.h"
#include "Rfc1321Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 64;

// The caller's share of MD5: 0x80, zeros up to 56 mod 64, then the message
// length in bits as a 64-bit little-endian number.
Bytes Pad(const Bytes& message)
{
    Bytes padded = message;
    padded.push_back(0x80);
    while (padded.size() % kBlock != 56)
        padded.push_back(0);
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    for (int n = 0; n < 8; ++n)
        padded.push_back(static_cast<std::uint8_t>(bits >> (8 * n)));
    return padded;
}

Digest ChainDigest()
{
    MD5State words{};
    MD5Digest(words.A, words.B, words.C, words.D);
    return DigestBytes(words);
}

Digest OurDigest(const Bytes& padded)
{
    MD5Init();
    for (std::size_t at = 0; at < padded.size(); at += kBlock)
        MD5Transform(padded.data() + at);
    return ChainDigest();
}

TEST(MD5, MatchesPublishedDigests)
{
    for (const auto& row : kRfc1321) {
        SCOPED_TRACE(std::string("message \"") + row.message + "\"");
        const Bytes message(row.message, row.message + std::strlen(row.message));
        EXPECT_EQ(OurDigest(Pad(message)), FromHex(row.digest));
    }
}

// Every length from 0 to 300 crosses each place the padding can fall: one or
// two final blocks, the 0x80 byte last in a block, the length field alone.
TEST(MD5, MatchesOpenSSLForEveryShortLength)
{
    std::mt19937 rng(1321);
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes message = RandomBytes(rng, length);
        ASSERT_EQ(OurDigest(Pad(message)), OpenSSLDigest(message));
    }
}

// Long chains of blocks, of the sizes a run digests: a fault in a rarely taken
// path of the step routines shows here if not in a short message.
TEST(MD5, MatchesOpenSSLForMegabyteMessages)
{
    std::mt19937 rng(64);
    for (std::size_t length :
         {std::size_t{3} << 20, (std::size_t{5} << 20) + 37, (std::size_t{9} << 20) - 1}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes message = RandomBytes(rng, length);
        EXPECT_EQ(OurDigest(Pad(message)), OpenSSLDigest(message));
    }
}

// The digest can be read between blocks without disturbing the chain, and
// MD5Init starts a new chain whatever came before.
TEST(MD5, ReadingTheDigestMidwayAndStartingAgainLeaveTheChainIntact)
{
    std::mt19937 rng(7);
    const Bytes message = RandomBytes(rng, 700);
    const Bytes padded = Pad(message);

    MD5Init();
    for (std::size_t at = 0; at < padded.size(); at += kBlock) {
        MD5Transform(padded.data() + at);
        (void)ChainDigest();
    }
    EXPECT_EQ(ChainDigest(), OpenSSLDigest(message));
    EXPECT_EQ(OurDigest(padded), OpenSSLDigest(message));
}

// The many-block form keeps the chain between blocks itself: every count of
// blocks in one call, from none up, and then a long message split into calls
// of uneven counts, must chain as block after block does.
TEST(MD5, BlocksInOneCallChainAsBlockAfterBlock)
{
    std::mt19937 rng(1992);
    for (std::size_t length : {std::size_t{0}, std::size_t{55}, std::size_t{64}, std::size_t{119},
                               std::size_t{128}, std::size_t{300}, std::size_t{1000}}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes message = RandomBytes(rng, length);
        const Bytes padded = Pad(message);
        MD5State state = MD5InitialState();
        MD5Transform(state, padded.data(), padded.size() / kBlock);
        EXPECT_EQ(DigestBytes(state), OpenSSLDigest(message));
    }

    const Bytes message = RandomBytes(rng, (std::size_t{2} << 20) + 21);
    const Bytes padded = Pad(message);
    MD5State state = MD5InitialState();
    std::size_t at = 0;
    for (std::size_t count = 0; at < padded.size(); count = (count * 7 + 3) % 50) {
        const std::size_t taken = std::min(count, (padded.size() - at) / kBlock);
        MD5Transform(state, padded.data() + at, taken);
        at += taken * kBlock;
    }
    EXPECT_EQ(DigestBytes(state), OpenSSLDigest(message));
}

// A message given as it is read, in pieces of any length: pieces that end
// inside a block, that fill the held tail exactly, and that hold many blocks.
TEST(MD5Message, PiecesOfAnyLengthGiveTheWholeMessagesDigest)
{
    std::mt19937 rng(321);
    const Bytes message = RandomBytes(rng, (std::size_t{1} << 20) + 777);
    for (std::size_t largest :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{200}, std::size_t{70000}}) {
        SCOPED_TRACE("pieces of up to " + std::to_string(largest) + " bytes");
        MD5Message digest;
        std::size_t at = 0;
        while (at < message.size()) {
            const std::size_t length = std::min<std::size_t>(1 + rng() % largest, message.size() - at);
            digest.add(message.data() + at, length);
            at += length;
        }
        EXPECT_EQ(DigestBytes(digest.finish()), OpenSSLDigest(message));
    }
}

} // namespace
