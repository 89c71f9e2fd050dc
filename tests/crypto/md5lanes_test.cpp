#include "Md5LaneKernels.h"
#include "Md5Lanes.h"
#include "Md5Oracle.h"
#include "Rfc1321Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

const char* KindName(MD5LaneKind kind)
{
    switch (kind) {
    case MD5LaneKind::AVX512:
        return "AVX512";
    case MD5LaneKind::AVX2:
        return "AVX2";
    case MD5LaneKind::SSE2:
        return "SSE2";
    case MD5LaneKind::Scalar:
        return "Scalar";
    }
    return "?";
}

// Digests the messages on the first `busy` lanes, each lane taking the next
// message as soon as it gives its digest. Each lane is fed from a buffer of
// its own in pieces of the lengths pieceLength draws (0 included), and the
// buffer is overwritten before every refill, as a reader's would be: a lane
// that read the caller's bytes after it turned Hungry gives a wrong digest.
// Returns the digests in the order of the messages.
template <typename PieceLength>
std::vector<Digest> DigestOnLanes(MD5LaneKind kind, int busy, const std::vector<Bytes>& messages,
                                  PieceLength pieceLength)
{
    MD5Lanes lanes(kind);
    EXPECT_LE(busy, lanes.width());
    struct Feeding {
        std::size_t message = 0;
        std::size_t at = 0;
        Bytes buffer;
    };
    std::vector<Feeding> feeding(static_cast<std::size_t>(busy));
    std::vector<Digest> digests(messages.size());
    std::size_t nextMessage = 0;
    const auto startNext = [&](int lane) {
        if (nextMessage == messages.size())
            return;
        feeding[static_cast<std::size_t>(lane)] = {nextMessage++, 0, {}};
        lanes.start(lane);
    };
    for (int lane = 0; lane < busy; ++lane)
        startNext(lane);
    for (;;) {
        bool anyOpen = false;
        for (int lane = 0; lane < busy; ++lane) {
            Feeding& f = feeding[static_cast<std::size_t>(lane)];
            if (lanes.phase(lane) == MD5Lanes::Phase::Done) {
                digests[f.message] = DigestBytes(lanes.take(lane));
                startNext(lane);
            }
            if (lanes.phase(lane) == MD5Lanes::Phase::Hungry) {
                const Bytes& message = messages[f.message];
                std::fill(f.buffer.begin(), f.buffer.end(), 0xEE);
                if (f.at == message.size()) {
                    lanes.end(lane);
                } else {
                    const std::size_t length = std::min(pieceLength(), message.size() - f.at);
                    f.buffer.assign(message.begin() + static_cast<std::ptrdiff_t>(f.at),
                                    message.begin() + static_cast<std::ptrdiff_t>(f.at + length));
                    f.at += length;
                    lanes.feed(lane, f.buffer.data(), f.buffer.size());
                }
            }
            anyOpen |= lanes.phase(lane) != MD5Lanes::Phase::Free;
        }
        if (!anyOpen)
            return digests;
        lanes.run();
    }
}

class MD5LanesTest : public testing::TestWithParam<MD5LaneKind> {
protected:
    void SetUp() override
    {
        if (!MD5LaneKindRuns(GetParam()))
            GTEST_SKIP() << "this processor does not run " << KindName(GetParam());
    }
};

// Random messages of random lengths, with every number of busy lanes: below
// three (two with AVX-512) the lanes go one after another through the scalar
// block function, from there on through the vector kernel, with idle lanes
// beside them.
TEST_P(MD5LanesTest, EveryLaneMatchesOpenSSLWithEveryNumberOfBusyLanes)
{
    std::mt19937 rng(1321);
    std::uniform_int_distribution<std::size_t> messageLength(0, 3000);
    std::uniform_int_distribution<std::size_t> piece(0, 700);
    std::bernoulli_distribution large(0.1);
    const int width = MD5LaneWidth(GetParam());
    for (int busy = 1; busy <= width; ++busy) {
        SCOPED_TRACE(std::to_string(busy) + " busy lanes");
        std::vector<Bytes> messages;
        for (int n = 0; n < 6 * busy + 5; ++n)
            messages.push_back(
                RandomBytes(rng, large(rng) ? 40000 + messageLength(rng) : messageLength(rng)));
        const std::vector<Digest> ours =
            DigestOnLanes(GetParam(), busy, messages, [&] { return large(rng) ? 20000 : piece(rng); });
        for (std::size_t n = 0; n < messages.size(); ++n)
            ASSERT_EQ(ours[n], OpenSSLDigest(messages[n]))
                << "message " << n << " of " << messages[n].size() << " bytes";
    }
}

// The lengths where the padding takes one block or two, and where a message
// ends on a block's edge, fed at once, a byte at a time and in pieces of 7,
// with every lane at the same length (they finish together) or each at its
// own.
TEST_P(MD5LanesTest, PaddingEdgeLengthsMatchOpenSSL)
{
    const std::size_t edges[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 129};
    const int width = MD5LaneWidth(GetParam());
    std::mt19937 rng(56);
    for (std::size_t piece : {std::size_t{1000}, std::size_t{1}, std::size_t{7}}) {
        std::vector<Bytes> mixed;
        for (std::size_t length : edges) {
            SCOPED_TRACE("length " + std::to_string(length) + " in pieces of " + std::to_string(piece));
            std::vector<Bytes> same;
            for (int lane = 0; lane < width; ++lane)
                same.push_back(RandomBytes(rng, length));
            mixed.push_back(same.front());
            const std::vector<Digest> ours = DigestOnLanes(GetParam(), width, same, [&] { return piece; });
            for (std::size_t n = 0; n < same.size(); ++n)
                ASSERT_EQ(ours[n], OpenSSLDigest(same[n])) << "lane " << n;
        }
        SCOPED_TRACE("each lane at its own length, in pieces of " + std::to_string(piece));
        const std::vector<Digest> ours = DigestOnLanes(GetParam(), width, mixed, [&] { return piece; });
        for (std::size_t n = 0; n < mixed.size(); ++n)
            ASSERT_EQ(ours[n], OpenSSLDigest(mixed[n])) << mixed[n].size() << " bytes";
    }
}

// RFC 1321, appendix A.5, on every lane at once.
TEST_P(MD5LanesTest, MatchesThePublishedSuite)
{
    std::vector<Bytes> messages;
    for (const auto& row : kRfc1321) {
        const std::string text = row.message;
        messages.emplace_back(text.begin(), text.end());
    }
    const std::vector<Digest> ours =
        DigestOnLanes(GetParam(), MD5LaneWidth(GetParam()), messages, [] { return std::size_t{5}; });
    for (std::size_t n = 0; n < messages.size(); ++n)
        EXPECT_EQ(ours[n], FromHex(kRfc1321[n].digest)) << '"' << kRfc1321[n].message << '"';
}

#if defined(__x86_64__)
void TransformLanes(MD5LaneKind kind, MD5State* const states[], const std::uint8_t* const blocks[],
                    std::size_t count, unsigned busy)
{
    if (kind == MD5LaneKind::AVX512)
        MD5TransformLanesAVX512(states, blocks, count, busy);
    else if (kind == MD5LaneKind::AVX2)
        MD5TransformLanesAVX2(states, blocks, count, busy);
    else
        MD5TransformLanesSSE2(states, blocks, count, busy);
}

// The kernels themselves, with every set of busy lanes of one vector (of the
// 128- and 256-bit ones with AVX-512) and sets that reach into the second one
// (MD5Lanes gives them three or more, packed from the first place on): each
// busy lane's chain equals the scalar block function's over the same blocks,
// and an idle lane's state is left as it was.
TEST(MD5LaneKernels, MatchTheBlockFunctionForSetsOfBusyLanes)
{
    std::mt19937 rng(64);
    for (MD5LaneKind kind : {MD5LaneKind::AVX512, MD5LaneKind::AVX2, MD5LaneKind::SSE2}) {
        if (!MD5LaneKindRuns(kind))
            continue;
        const int width = MD5LaneWidth(kind);
        const unsigned oneVector = (1u << (width / 2)) - 1;
        std::vector<unsigned> masks;
        for (unsigned busy = 1; busy <= oneVector; ++busy)
            masks.push_back(busy);
        std::uniform_int_distribution<unsigned> anyMask(oneVector + 1, (1u << width) - 1);
        for (int n = 0; n < 200; ++n)
            masks.push_back(anyMask(rng));
        masks.push_back(oneVector + 1);
        masks.push_back((1u << width) - 1);
        for (unsigned busy : masks) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", busy lanes mask " + std::to_string(busy));
            const std::size_t count = 1 + rng() % 4;
            std::vector<Bytes> data;
            std::vector<MD5State> ours(static_cast<std::size_t>(width));
            MD5State* states[MD5Lanes::kMaxWidth];
            const std::uint8_t* blocks[MD5Lanes::kMaxWidth];
            for (std::size_t n = 0; n < ours.size(); ++n) {
                // Each lane at its own offset from a 64-byte line.
                data.push_back(RandomBytes(rng, count * 64 + 64));
                ours[n] = {static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
                           static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())};
                states[n] = &ours[n];
                blocks[n] = data[n].data() + (n * 13) % 64;
            }
            std::vector<MD5State> want = ours;
            for (std::size_t n = 0; n < want.size(); ++n)
                if ((busy >> n & 1) != 0)
                    for (std::size_t b = 0; b < count; ++b)
                        MD5Transform(want[n], blocks[n] + 64 * b);
            TransformLanes(kind, states, blocks, count, busy);
            for (std::size_t n = 0; n < ours.size(); ++n) {
                SCOPED_TRACE("lane " + std::to_string(n));
                ASSERT_EQ(ours[n].A, want[n].A);
                ASSERT_EQ(ours[n].B, want[n].B);
                ASSERT_EQ(ours[n].C, want[n].C);
                ASSERT_EQ(ours[n].D, want[n].D);
            }
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Kinds, MD5LanesTest,
                         testing::Values(MD5LaneKind::AVX512, MD5LaneKind::AVX2, MD5LaneKind::SSE2,
                                         MD5LaneKind::Scalar),
                         [](const testing::TestParamInfo<MD5LaneKind>& info) {
                             return KindName(info.param);
                         });

} // namespace
