#include "rc4.h"

#include <gtest/gtest.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (std::size_t n = 0; n + 1 < digits.size(); n += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(n, 2), nullptr, 16)));
    return out;
}

// The key as RC4Init takes it: a length byte, then the key bytes, in a buffer
// of exactly that size so that the sanitizers see any read past the key.
Bytes ShortString(const Bytes& key)
{
    Bytes s(key.size() + 1);
    s[0] = static_cast<std::uint8_t>(key.size());
    std::copy(key.begin(), key.end(), s.begin() + 1);
    return s;
}

Bytes OurCrypt(const Bytes& key, const Bytes& data)
{
    const Bytes s = ShortString(key);
    RC4Init(s.data());
    Bytes out;
    out.reserve(data.size());
    for (std::uint8_t b : data)
        out.push_back(RC4CryptByte(b));
    return out;
}

// The same through RC4CryptBytes, the whole buffer at once.
Bytes OurCryptAtOnce(const Bytes& key, const Bytes& data)
{
    const Bytes s = ShortString(key);
    RC4Init(s.data());
    Bytes out = data;
    RC4CryptBytes(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
}

Bytes OpenSSLCrypt(const Bytes& key, const Bytes& data)
{
    RC4_KEY k;
    RC4_set_key(&k, static_cast<int>(key.size()), key.data());
    Bytes out(data.size());
    RC4(&k, data.size(), data.data(), out.data());
    return out;
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n)
{
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(byte(rng));
    return out;
}

struct KeystreamRow {
    const char* key;
    std::size_t offset;
    const char* stream; // the 16 keystream bytes at offset
};

// RFC 6229, "Test Vectors for the Stream Cipher RC4", section 2: the key
// family 0x0102... of 40 to 256 bits, then some of the second family
// (0x...833222772a) of 40, 64, 128 and 256 bits.
const KeystreamRow kRfc6229[] = {
    {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"0102030405", 256, "1c fc f6 2b 03 ed db 64 1d 77 df cf 7f 8d 8c 93"},
    {"0102030405", 1520, "32 94 f7 44 d8 f9 79 05 07 e7 0f 62 e5 bb ce ea"},
    {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
    {"01020304050607", 0, "29 3f 02 d4 7f 37 c9 b6 33 f2 af 52 85 fe b4 6b"},
    {"01020304050607", 16, "e6 20 f1 39 0d 19 bd 84 e2 e0 fd 75 20 31 af c1"},
    {"01020304050607", 240, "91 4f 02 53 1c 92 18 81 0d f6 0f 67 e3 38 15 4c"},
    {"01020304050607", 256, "d0 fd b5 83 07 3c e8 5a b8 39 17 74 0e c0 11 d5"},
    {"01020304050607", 1520, "d2 aa 90 2b d4 2d 0d 7c fd 34 0c d4 58 10 52 9f"},
    {"01020304050607", 4096, "e7 4b 0b 97 31 22 7f d3 7c 0e c0 8a 47 dd d8 b8"},
    {"0102030405060708", 0, "97 ab 8a 1b f0 af b9 61 32 f2 f6 72 58 da 15 a8"},
    {"0102030405060708", 16, "82 63 ef db 45 c4 a1 86 84 ef 87 e6 b1 9e 5b 09"},
    {"0102030405060708", 240, "96 36 eb c9 84 19 26 f4 f7 d1 f3 62 bd df 6e 18"},
    {"0102030405060708", 256, "d0 a9 90 ff 2c 05 fe f5 b9 03 73 c9 ff 4b 87 0a"},
    {"0102030405060708", 1520, "1f e8 98 67 13 f0 7c 3d 9a e1 c1 63 ff 8c f9 d3"},
    {"0102030405060708", 4096, "3f b4 6e 2c 8f 0f 06 8e dc e8 cd cd 7d fc 58 62"},
    {"0102030405060708090a", 0, "ed e3 b0 46 43 e5 86 cc 90 7d c2 18 51 70 99 02"},
    {"0102030405060708090a", 16, "03 51 6b a7 8f 41 3b eb 22 3a a5 d4 d2 df 67 11"},
    {"0102030405060708090a", 240, "3c fd 6c b5 8e e0 fd de 64 01 76 ad 00 00 04 4d"},
    {"0102030405060708090a", 256, "48 53 2b 21 fb 60 79 c9 11 4c 0f fd 9c 04 a1 ad"},
    {"0102030405060708090a", 1520, "bd ae 85 92 4b 3c b1 d0 a2 e3 3a 30 c6 d7 95 99"},
    {"0102030405060708090a", 4096, "08 b6 be 45 12 4a 43 e2 eb 77 95 3f 84 dc 85 53"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "52 48 c4 95 90 14 12 6a 6e 8a 84 f1 1d 1a 9e 1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "06 59 02 e4 b6 20 f6 cc 36 c8 58 9f 66 43 2f 2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d3 9d 56 6b c6 bc e3 01 07 68 15 15 49 f3 87 3f"},
    {"0102030405060708090a0b0c0d0e0f10", 1520, "b4 01 10 c4 19 0b 56 22 a9 61 16 b0 01 7e d2 97"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a3 6a 4c 30 1a e8 ac 13 61 0c cb c1 22 56 ca cc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 0,
     "05 95 e5 7f e5 f0 bb 3c 70 6e da c8 a4 b2 db 11"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 16,
     "df de 31 34 4a 1a f7 69 c7 4f 07 0a ee 9e 23 26"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 240,
     "b0 6b 9b 1e 19 5d 13 d8 f4 a7 99 5c 45 53 ac 05"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 256,
     "6b d2 37 8e c3 41 c9 a4 2f 37 ba 79 f8 8a 32 ff"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 1520,
     "96 c2 48 61 0a ad ed fe af 89 78 c0 3d e8 20 5a"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 4096,
     "3c b0 f3 b5 02 0a 98 b8 2a f9 fe 15 44 84 a1 68"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "ea a6 bd 25 88 0b f9 3d 3f 5d 1e 4c a2 61 1d 91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 16,
     "cf a4 5c 9f 7e 71 4b 54 bd fa 80 02 7c b1 43 80"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 240,
     "11 4a e3 44 de d7 1b 35 f2 e6 0f eb ad 72 7f d8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 256,
     "02 e1 e7 05 6b 0f 62 39 00 49 64 22 94 3e 97 b6"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1520,
     "40 f2 50 b2 6d 1f 09 6a 4a fd 4c 34 0a 58 88 15"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
     "f3 e4 c0 a2 e0 2d 1d 01 f7 f0 a7 46 18 af 2b 48"},
    {"833222772a", 0, "80 ad 97 bd c9 73 df 8a 2e 87 9e 92 a4 97 ef da"},
    {"833222772a", 16, "20 f0 60 c2 f2 e5 12 65 01 d3 d4 fe a1 0d 5f c0"},
    {"833222772a", 240, "fa a1 48 e9 90 46 18 1f ec 6b 20 85 f3 b2 0e d9"},
    {"833222772a", 256, "f0 da f5 ba b3 d5 96 83 98 57 84 6f 73 fb fe 5a"},
    {"833222772a", 1520, "ad b8 9c ea 9a 15 fb e6 17 29 5b d0 4b 8c a0 5c"},
    {"833222772a", 4096, "bf 42 c3 01 8c 2f 7c 66 bf de 52 49 75 76 81 15"},
    {"641910833222772a", 0, "bb f6 09 de 94 13 17 2d 07 66 0c b6 80 71 69 26"},
    {"641910833222772a", 16, "46 10 1a 6d ab 43 11 5d 6c 52 2b 4f e9 36 04 a9"},
    {"641910833222772a", 240, "cb e1 ff f2 1c 96 f3 ee f6 1e 8f e0 54 2c bd f0"},
    {"641910833222772a", 256, "34 79 38 bf fa 40 09 c5 12 cf b4 03 4b 0d d1 a7"},
    {"641910833222772a", 1520, "bd 38 20 f7 32 ff b5 3e c1 93 e7 9d 33 e2 7c 73"},
    {"641910833222772a", 4096, "81 70 cc 3c cd 92 a6 98 62 1b 93 9d d3 8f e7 b9"},
    {"ebb46227c6cc8b37641910833222772a", 0, "72 0c 94 b6 3e df 44 e1 31 d9 50 ca 21 1a 5a 30"},
    {"ebb46227c6cc8b37641910833222772a", 16, "c3 66 fd ea cf 9c a8 04 36 be 7c 35 84 24 d2 0b"},
    {"ebb46227c6cc8b37641910833222772a", 240, "b3 39 4a 40 aa bf 75 cb a4 22 82 ef 25 a0 05 9f"},
    {"ebb46227c6cc8b37641910833222772a", 256, "48 47 d8 1d a4 94 2d bc 24 9d ef c4 8c 92 2b 9f"},
    {"ebb46227c6cc8b37641910833222772a", 1520, "3c 70 04 7e 8c bc 03 8e 3b 98 20 db 60 1d a4 95"},
    {"ebb46227c6cc8b37641910833222772a", 4096, "5b be b4 78 7d 59 e5 37 3f db ea 6c 6f 75 c2 9b"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 0,
     "dd 5b cb 00 18 e9 22 d4 94 75 9d 7c 39 5d 02 d3"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 16,
     "c8 44 6f 8f 77 ab f7 37 68 53 53 eb 89 a1 c9 eb"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 240,
     "af 3e 30 f9 c0 95 04 59 38 15 15 75 c3 fb 90 98"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 256,
     "f8 cb 62 74 db 99 b8 0b 1d 20 12 a9 8e d4 8f 0e"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 1520,
     "ac 4e 95 36 8d 99 b9 eb 78 b8 da 8f 81 ff a7 95"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 4096,
     "37 0b 1c 1f e6 55 91 6d 97 fd 0d 47 ca 1d 72 b8"},
};

TEST(RC4, MatchesPublishedKeystreams)
{
    for (const KeystreamRow& row : kRfc6229) {
        SCOPED_TRACE(std::string("key ") + row.key + " offset " + std::to_string(row.offset));
        const Bytes key = FromHex(row.key);
        const Bytes want = FromHex(row.stream);
        ASSERT_EQ(want.size(), 16u);
        const Bytes zeros(row.offset + want.size());

        const Bytes theirs = OpenSSLCrypt(key, zeros);
        EXPECT_EQ(Bytes(theirs.begin() + static_cast<std::ptrdiff_t>(row.offset), theirs.end()), want)
            << "OpenSSL disagrees with the table: the row is mistyped";

        const Bytes ours = OurCrypt(key, zeros);
        EXPECT_EQ(Bytes(ours.begin() + static_cast<std::ptrdiff_t>(row.offset), ours.end()), want);
    }
}

// Every key length the short string can carry, with random key bytes of
// which about one in four is 0, so that zero bytes are taken as key bytes
// and not as an end of the key.
TEST(RC4, MatchesOpenSSLForEveryKeyLength)
{
    std::mt19937 rng(6229);
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution zero(0.25);
    for (std::size_t length = 1; length <= 255; ++length) {
        SCOPED_TRACE("key length " + std::to_string(length));
        Bytes key(length);
        for (auto& b : key)
            b = zero(rng) ? 0 : static_cast<std::uint8_t>(byte(rng));
        const Bytes data = RandomBytes(rng, 3000);
        ASSERT_EQ(OurCrypt(key, data), OpenSSLCrypt(key, data));
    }
}

// The edges of the key schedule: a one-byte key repeated 256 times, a 255-byte
// key whose first byte comes round once more, keys of all-zero or all-0xFF bytes.
TEST(RC4, MatchesOpenSSLForEdgeKeys)
{
    Bytes ascending(255);
    for (std::size_t n = 0; n < ascending.size(); ++n)
        ascending[n] = static_cast<std::uint8_t>(n + 1);
    const struct {
        const char* name;
        Bytes key;
    } cases[] = {
        {"one byte 0x00", Bytes{0x00}},
        {"one byte 0x01", Bytes{0x01}},
        {"one byte 0xFF", Bytes{0xFF}},
        {"255 bytes 1..255", ascending},
        {"255 bytes 0x00", Bytes(255, 0x00)},
        {"255 bytes 0xFF", Bytes(255, 0xFF)},
        {"two bytes 0x00 0x80", Bytes{0x00, 0x80}},
    };
    std::mt19937 rng(255);
    const Bytes data = RandomBytes(rng, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OurCrypt(c.key, data), OpenSSLCrypt(c.key, data));
    }
}

// Keying again discards the state used by the first pass, and the second pass
// over the ciphertext gives the plaintext back.
TEST(RC4, KeyingAgainAndPassingTheOutputThroughRestoresTheInput)
{
    std::mt19937 rng(1);
    const Bytes key = RandomBytes(rng, 13);
    const Bytes plain = RandomBytes(rng, 70000);

    const Bytes cipher = OurCrypt(key, plain);
    ASSERT_NE(cipher, plain);
    EXPECT_EQ(OurCrypt(key, cipher), plain);
}

// An empty key never comes from the run, but must not divide by zero: it is
// keyed as the single key byte 0, and only its length byte is read.
TEST(RC4, EmptyKeyIsTakenAsTheSingleByteZero)
{
    std::mt19937 rng(0);
    const Bytes data = RandomBytes(rng, 1000);

    const Bytes lengthOnly{0};
    RC4Init(lengthOnly.data());
    Bytes ours;
    for (std::uint8_t b : data)
        ours.push_back(RC4CryptByte(b));

    EXPECT_EQ(ours, OpenSSLCrypt(Bytes{0x00}, data));
}

} // namespace

namespace {

// The keystream straight from the published algorithm, with the positions of
// the bytes whose exchange moved the entry the following byte starts from
// (the new J equal to I + 1): the one place where the cipher must not use the
// entry it read ahead.
struct TextbookStream {
    Bytes stream;
    std::vector<std::size_t> nextMoved;
};

TextbookStream Textbook(const Bytes& key, std::size_t count)
{
    std::uint8_t S[256];
    for (unsigned k = 0; k < 256; ++k)
        S[k] = static_cast<std::uint8_t>(k);
    std::uint8_t j = 0;
    for (unsigned n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + S[n] + key[n % key.size()]);
        std::swap(S[n], S[j]);
    }
    TextbookStream out;
    std::uint8_t i = 0;
    j = 0;
    for (std::size_t n = 0; n < count; ++n) {
        ++i;
        j = static_cast<std::uint8_t>(j + S[i]);
        std::swap(S[i], S[j]);
        if (j == static_cast<std::uint8_t>(i + 1))
            out.nextMoved.push_back(n);
        out.stream.push_back(S[static_cast<std::uint8_t>(S[i] + S[j])]);
    }
    return out;
}

} // namespace

// About one byte in 256 moves the entry read ahead for the next byte, and
// once in a while that entry is S[0], read ahead from I = 255. Both must show
// in the streams compared, or a wrong fix-up of the read-ahead would pass.
TEST(RC4, MatchesTheTextbookWhereTheExchangeMovesTheEntryReadAhead)
{
    std::mt19937 rng(256);
    std::size_t moved = 0;
    std::size_t movedAtWrap = 0;
    for (std::size_t length : {1u, 5u, 13u, 16u, 255u}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        const Bytes key = RandomBytes(rng, length);
        const TextbookStream want = Textbook(key, 50000);
        ASSERT_EQ(want.stream, OpenSSLCrypt(key, Bytes(want.stream.size())))
            << "the textbook stream is wrong, not the cipher";
        moved += want.nextMoved.size();
        for (std::size_t n : want.nextMoved)
            movedAtWrap += n % 256 == 254; // byte n has I = (n + 1) mod 256
        const Bytes ours = OurCrypt(key, Bytes(want.stream.size()));
        const Bytes atOnce = OurCryptAtOnce(key, Bytes(want.stream.size()));
        for (std::size_t n : want.nextMoved) {
            SCOPED_TRACE("the byte after byte " + std::to_string(n));
            ASSERT_EQ(ours[n + 1], want.stream[n + 1]);
            ASSERT_EQ(atOnce[n + 1], want.stream[n + 1]) << "through RC4CryptBytes";
        }
        EXPECT_EQ(ours, want.stream);
        EXPECT_EQ(atOnce, want.stream);
    }
    EXPECT_GT(moved, 500u);
    EXPECT_GT(movedAtWrap, 0u);
}

// The very first byte can move the entry the second starts from; the entry
// read ahead for the first byte comes from keying. One-byte keys are searched
// for one that does this (the first J, S[1], equal to 2).
TEST(RC4, TheFirstByteMayMoveTheEntryReadAhead)
{
    bool found = false;
    for (unsigned b = 0; b < 256 && !found; ++b) {
        const Bytes key{static_cast<std::uint8_t>(b)};
        const TextbookStream want = Textbook(key, 64);
        if (want.nextMoved.empty() || want.nextMoved.front() != 0)
            continue;
        found = true;
        SCOPED_TRACE("key byte " + std::to_string(b));
        EXPECT_EQ(OurCrypt(key, Bytes(64)), OpenSSLCrypt(key, Bytes(64)));
    }
    ASSERT_TRUE(found) << "no one-byte key moves the second byte's entry";
}

// RC4CryptBytes goes a word at a time only from an I that is a multiple of 8,
// one byte at a time before and after. Every start (the bytes already taken,
// which set I), every length up to beyond eight words and every alignment of
// the buffer must give the stream's own bytes and leave the state where the
// next RC4CryptByte goes on with it.
TEST(RC4, BytesAtOnceMatchOpenSSLFromEveryStartAndLength)
{
    constexpr std::size_t kMaxStart = 16;
    constexpr std::size_t kMaxLength = 72;
    constexpr std::size_t kAfter = 16;
    std::mt19937 rng(8);
    const Bytes key = RandomBytes(rng, 6);
    const Bytes data = RandomBytes(rng, kMaxStart + 4100 + kAfter);
    const Bytes want = OpenSSLCrypt(key, data);
    const Bytes s = ShortString(key);

    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= kMaxLength; ++length)
        lengths.push_back(length);
    for (std::size_t length : {255u, 256u, 257u, 4095u, 4096u, 4097u})
        lengths.push_back(length);

    for (std::size_t start = 0; start < kMaxStart; ++start) {
        for (std::size_t length : lengths) {
            SCOPED_TRACE("start " + std::to_string(start) + " length " + std::to_string(length));
            RC4Init(s.data());
            for (std::size_t n = 0; n < start; ++n)
                ASSERT_EQ(RC4CryptByte(data[n]), want[n]);
            // Placed so that the buffer's own alignment runs through all eight.
            const std::size_t offset = (start + length) % 8;
            Bytes buffer(offset + length + 8, 0xA5);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(start), length,
                        buffer.begin() + static_cast<std::ptrdiff_t>(offset));
            RC4CryptBytes(buffer.data() + offset, static_cast<std::int64_t>(length));
            ASSERT_TRUE(std::equal(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(offset + length),
                                   want.begin() + static_cast<std::ptrdiff_t>(start)));
            ASSERT_EQ(std::count(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset), 0xA5),
                      static_cast<std::ptrdiff_t>(offset))
                << "written before the buffer";
            ASSERT_EQ(std::count(buffer.end() - 8, buffer.end(), 0xA5), 8) << "written past the buffer";
            for (std::size_t n = start + length; n < start + length + kAfter; ++n)
                ASSERT_EQ(RC4CryptByte(data[n]), want[n]) << "at " << n;
        }
    }
}

// The run's pieces one after another, of random lengths, with bytes one at a
// time between some of them: the whole comes out as one stream.
TEST(RC4, BytesAtOnceInPiecesMatchOneStream)
{
    std::mt19937 rng(4096);
    const Bytes key = RandomBytes(rng, 16);
    const Bytes data = RandomBytes(rng, 100000);
    const Bytes want = OpenSSLCrypt(key, data);
    const Bytes s = ShortString(key);
    RC4Init(s.data());
    Bytes ours = data;
    std::uniform_int_distribution<std::size_t> pieceLength(0, 600);
    std::bernoulli_distribution byteBetween(0.3);
    for (std::size_t done = 0; done < ours.size();) {
        if (byteBetween(rng)) {
            ours[done] = RC4CryptByte(ours[done]);
            ++done;
            continue;
        }
        const std::size_t piece = std::min(pieceLength(rng), ours.size() - done);
        RC4CryptBytes(ours.data() + done, static_cast<std::int64_t>(piece));
        done += piece;
    }
    EXPECT_EQ(ours, want);
}

// Random keys of every size, random starts, lengths and offsets of the buffer
// from a 64-byte line, all through RC4CryptBytes: the stream OpenSSL gives for
// the same key, and no byte written outside the buffer.
TEST(RC4, BytesAtOnceMatchOpenSSLForRandomKeysLengthsAndOffsets)
{
    std::mt19937 rng(1987);
    std::uniform_int_distribution<std::size_t> keyLength(1, 255);
    std::uniform_int_distribution<std::size_t> start(0, 300);
    std::uniform_int_distribution<std::size_t> length(0, 5000);
    std::uniform_int_distribution<std::size_t> offset(0, 63);
    for (int round = 0; round < 300; ++round) {
        const Bytes key = RandomBytes(rng, keyLength(rng));
        const std::size_t skipped = start(rng);
        const std::size_t n = length(rng);
        const std::size_t at = offset(rng);
        SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes, start " + std::to_string(skipped) +
                     ", length " + std::to_string(n) + ", offset " + std::to_string(at));
        const Bytes data = RandomBytes(rng, skipped + n);
        const Bytes want = OpenSSLCrypt(key, data);

        const Bytes s = ShortString(key);
        RC4Init(s.data());
        Bytes head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(skipped));
        RC4CryptBytes(head.data(), static_cast<std::int64_t>(head.size()));
        // Room for a 64-byte line's worth of offset, with guard bytes after.
        Bytes storage(n + 64 + 64 + 8, 0x5A);
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        std::uint8_t* buffer = storage.data() + (64 - address % 64) % 64 + at;
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(skipped), data.end(), buffer);
        RC4CryptBytes(buffer, static_cast<std::int64_t>(n));

        ASSERT_TRUE(std::equal(head.begin(), head.end(), want.begin()));
        ASSERT_TRUE(std::equal(buffer, buffer + n, want.begin() + static_cast<std::ptrdiff_t>(skipped)));
        ASSERT_EQ(std::count(storage.data(), buffer, 0x5A), buffer - storage.data()) << "written before";
        ASSERT_EQ(std::count(buffer + n, storage.data() + storage.size(), 0x5A),
                  storage.data() + storage.size() - (buffer + n))
            << "written after";
    }
}
