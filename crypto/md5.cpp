#include "md5.h"

#include <bit>

MD5State MD5Chain;

namespace {

inline std::uint32_t ROL(std::uint32_t x, int s)
{
    return std::rotl(x, s);
}

// In every step the message word and the constant are added first: they do not
// depend on the word computed by the step before, so they leave the critical
// path, which then runs only through the auxiliary function of b, c and d.

inline void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
               std::uint32_t t, int s)
{
    a += x + t;
    // Takes c's bit where b has a 1 and d's where b has a 0: (b AND c) OR (NOT b AND d) with one
    // operation fewer.
    a += d ^ (b & (c ^ d));
    a = b + ROL(a, s);
}

// (b AND d) and (c AND NOT d) share no bit, so their OR is their sum and the
// half that does not need b can be added early.
inline void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
               std::uint32_t t, int s)
{
    a += x + t;
    a += c & ~d;
    a += b & d;
    a = b + ROL(a, s);
}

// c XOR d is ready before b; grouped so, b costs one operation.
inline void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
               std::uint32_t t, int s)
{
    a += x + t;
    a += b ^ (c ^ d);
    a = b + ROL(a, s);
}

inline void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
               std::uint32_t t, int s)
{
    a += x + t;
    a += c ^ (b | ~d);
    a = b + ROL(a, s);
}

// Builds the word from single bytes, so neither the host's byte order nor the block's alignment
// matters: 01 02 03 04 gives 0x04030201. The casts come before the shifts because a byte promotes
// to signed int, which a shift by 24 could overflow.
inline std::uint32_t LoadLE(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

MD5State MD5InitialState()
{
    return {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
}

void MD5Init()
{
    MD5Chain = MD5InitialState();
}

void MD5Transform(const std::uint8_t* Block)
{
    MD5Transform(MD5Chain, Block);
}

void MD5Transform(MD5State& state, const std::uint8_t* Block)
{
    MD5Transform(state, Block, 1);
}

// The chaining words stay in registers from one block to the next: written
// back to the state and read again for each block, they would put a store and
// a load on the one chain of dependent operations MD5 is.
void MD5Transform(MD5State& state, const std::uint8_t* Blocks, std::size_t count)
{
    std::uint32_t A = state.A, B = state.B, C = state.C, D = state.D;
    for (; count > 0; --count, Blocks += 64) {
        std::uint32_t X[16];
        for (int k = 0; k < 16; ++k)
            X[k] = LoadLE(Blocks + 4 * k);

        std::uint32_t a = A, b = B, c = C, d = D;

        // Round 1
        FF(a, b, c, d, X[0], 0xD76AA478, 7);
        FF(d, a, b, c, X[1], 0xE8C7B756, 12);
        FF(c, d, a, b, X[2], 0x242070DB, 17);
        FF(b, c, d, a, X[3], 0xC1BDCEEE, 22);
        FF(a, b, c, d, X[4], 0xF57C0FAF, 7);
        FF(d, a, b, c, X[5], 0x4787C62A, 12);
        FF(c, d, a, b, X[6], 0xA8304613, 17);
        FF(b, c, d, a, X[7], 0xFD469501, 22);
        FF(a, b, c, d, X[8], 0x698098D8, 7);
        FF(d, a, b, c, X[9], 0x8B44F7AF, 12);
        FF(c, d, a, b, X[10], 0xFFFF5BB1, 17);
        FF(b, c, d, a, X[11], 0x895CD7BE, 22);
        FF(a, b, c, d, X[12], 0x6B901122, 7);
        FF(d, a, b, c, X[13], 0xFD987193, 12);
        FF(c, d, a, b, X[14], 0xA679438E, 17);
        FF(b, c, d, a, X[15], 0x49B40821, 22);

        // Round 2
        GG(a, b, c, d, X[1], 0xF61E2562, 5);
        GG(d, a, b, c, X[6], 0xC040B340, 9);
        GG(c, d, a, b, X[11], 0x265E5A51, 14);
        GG(b, c, d, a, X[0], 0xE9B6C7AA, 20);
        GG(a, b, c, d, X[5], 0xD62F105D, 5);
        GG(d, a, b, c, X[10], 0x02441453, 9);
        GG(c, d, a, b, X[15], 0xD8A1E681, 14);
        GG(b, c, d, a, X[4], 0xE7D3FBC8, 20);
        GG(a, b, c, d, X[9], 0x21E1CDE6, 5);
        GG(d, a, b, c, X[14], 0xC33707D6, 9);
        GG(c, d, a, b, X[3], 0xF4D50D87, 14);
        GG(b, c, d, a, X[8], 0x455A14ED, 20);
        GG(a, b, c, d, X[13], 0xA9E3E905, 5);
        GG(d, a, b, c, X[2], 0xFCEFA3F8, 9);
        GG(c, d, a, b, X[7], 0x676F02D9, 14);
        GG(b, c, d, a, X[12], 0x8D2A4C8A, 20);

        // Round 3
        HH(a, b, c, d, X[5], 0xFFFA3942, 4);
        HH(d, a, b, c, X[8], 0x8771F681, 11);
        HH(c, d, a, b, X[11], 0x6D9D6122, 16);
        HH(b, c, d, a, X[14], 0xFDE5380C, 23);
        HH(a, b, c, d, X[1], 0xA4BEEA44, 4);
        HH(d, a, b, c, X[4], 0x4BDECFA9, 11);
        HH(c, d, a, b, X[7], 0xF6BB4B60, 16);
        HH(b, c, d, a, X[10], 0xBEBFBC70, 23);
        HH(a, b, c, d, X[13], 0x289B7EC6, 4);
        HH(d, a, b, c, X[0], 0xEAA127FA, 11);
        HH(c, d, a, b, X[3], 0xD4EF3085, 16);
        HH(b, c, d, a, X[6], 0x04881D05, 23);
        HH(a, b, c, d, X[9], 0xD9D4D039, 4);
        HH(d, a, b, c, X[12], 0xE6DB99E5, 11);
        HH(c, d, a, b, X[15], 0x1FA27CF8, 16);
        HH(b, c, d, a, X[2], 0xC4AC5665, 23);

        // Round 4
        II(a, b, c, d, X[0], 0xF4292244, 6);
        II(d, a, b, c, X[7], 0x432AFF97, 10);
        II(c, d, a, b, X[14], 0xAB9423A7, 15);
        II(b, c, d, a, X[5], 0xFC93A039, 21);
        II(a, b, c, d, X[12], 0x655B59C3, 6);
        II(d, a, b, c, X[3], 0x8F0CCC92, 10);
        II(c, d, a, b, X[10], 0xFFEFF47D, 15);
        II(b, c, d, a, X[1], 0x85845DD1, 21);
        II(a, b, c, d, X[8], 0x6FA87E4F, 6);
        II(d, a, b, c, X[15], 0xFE2CE6E0, 10);
        II(c, d, a, b, X[6], 0xA3014314, 15);
        II(b, c, d, a, X[13], 0x4E0811A1, 21);
        II(a, b, c, d, X[4], 0xF7537E82, 6);
        II(d, a, b, c, X[11], 0xBD3AF235, 10);
        II(c, d, a, b, X[2], 0x2AD7D2BB, 15);
        II(b, c, d, a, X[9], 0xEB86D391, 21);

        A += a;
        B += b;
        C += c;
        D += d;
    }
    state = {A, B, C, D};
}

// Only copies the words out: the padded last block must have gone through MD5Transform before, and
// MD5Chain stays as it is.
void MD5Digest(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D)
{
    A = MD5Chain.A;
    B = MD5Chain.B;
    C = MD5Chain.C;
    D = MD5Chain.D;
}
