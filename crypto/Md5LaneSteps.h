// The 64 steps of RFC 1321 on vectors whose 32-bit lanes are independent
// messages, written once for every width. Included by each kernel's unit after
// it defines MD5_LANES_TARGET (the target attribute its instructions need) and
// an Ops type with:
//   V                                  the vector of lanes
//   add, bitAnd, bitOr, bitXor, bitAndNot(x, y) = ~x & y, allOnes, splat(u32)
//   template <int s> rotl(V)
//   opaque(V&)                         hides the value from the optimiser
//   kTernaryLogic, template <int imm> ternary(b, c, d)
//                                      where the instruction set computes any
//                                      function of three bits in one step
//                                      (vpternlogd), the round functions by it
//   kWidth                             the number of lanes
//   load(const u32*), store(u32*, V)   kWidth words, 64-byte aligned
//   loadWords(p, X)                    X[k]: word k of the block at p[lane]
// Includes nothing, so that no inline function of another header is compiled
// here for instructions that the rest of the program must not assume.
#pragma once

// The same grouping as the scalar block function (md5.cpp): the message word
// and the constant are added first, off the path from the step before.
template <typename Ops> struct MD5LaneSteps {
    using V = typename Ops::V;

    // The round functions as vpternlogd's tables: bit 4b + 2c + d of each is
    // the function's value for those bits of b, c and d.
    static constexpr int kF = 0xCA; // (b AND c) OR (NOT b AND d)
    static constexpr int kG = 0xE4; // (b AND d) OR (c AND NOT d)
    static constexpr int kH = 0x96; // b XOR c XOR d
    static constexpr int kI = 0x39; // c XOR (b OR NOT d)

    // a + x + t, held as one value: left to itself the compiler adds the
    // step's function of b, c and d to x first, which puts one more addition
    // on the path from the step before.
    MD5_LANES_TARGET static inline __attribute__((always_inline)) V early(V a, V x, unsigned t)
    {
        V sum = Ops::add(a, Ops::add(x, Ops::splat(t)));
        Ops::opaque(sum);
        return sum;
    }

    template <int s>
    MD5_LANES_TARGET static inline __attribute__((always_inline)) void F(V& a, V b, V c, V d, V x, unsigned t)
    {
        a = early(a, x, t);
        if constexpr (Ops::kTernaryLogic)
            a = Ops::add(a, Ops::template ternary<kF>(b, c, d));
        else
            a = Ops::add(a, Ops::bitXor(d, Ops::bitAnd(b, Ops::bitXor(c, d))));
        a = Ops::add(b, Ops::template rotl<s>(a));
    }

    // (b AND d) and (c AND NOT d) share no bit: their OR is their sum.
    template <int s>
    MD5_LANES_TARGET static inline __attribute__((always_inline)) void G(V& a, V b, V c, V d, V x, unsigned t)
    {
        a = early(a, x, t);
        if constexpr (Ops::kTernaryLogic) {
            a = Ops::add(a, Ops::template ternary<kG>(b, c, d));
        } else {
            a = Ops::add(a, Ops::bitAndNot(d, c));
            a = Ops::add(a, Ops::bitAnd(b, d));
        }
        a = Ops::add(b, Ops::template rotl<s>(a));
    }

    template <int s>
    MD5_LANES_TARGET static inline __attribute__((always_inline)) void H(V& a, V b, V c, V d, V x, unsigned t)
    {
        a = early(a, x, t);
        if constexpr (Ops::kTernaryLogic)
            a = Ops::add(a, Ops::template ternary<kH>(b, c, d));
        else
            a = Ops::add(a, Ops::bitXor(b, Ops::bitXor(c, d)));
        a = Ops::add(b, Ops::template rotl<s>(a));
    }

    template <int s>
    MD5_LANES_TARGET static inline __attribute__((always_inline)) void I(V& a, V b, V c, V d, V x, unsigned t)
    {
        a = early(a, x, t);
        if constexpr (Ops::kTernaryLogic)
            a = Ops::add(a, Ops::template ternary<kI>(b, c, d));
        else
            a = Ops::add(a, Ops::bitXor(c, Ops::bitOr(b, Ops::bitXor(d, Ops::allOnes()))));
        a = Ops::add(b, Ops::template rotl<s>(a));
    }

    // One block of every lane: X[k] holds word k of each lane's block.
    MD5_LANES_TARGET static inline __attribute__((always_inline)) void block(V& A, V& B, V& C, V& D,
                                                                             const V* X)
    {
        V a = A, b = B, c = C, d = D;

        F<7>(a, b, c, d, X[0], 0xD76AA478);
        F<12>(d, a, b, c, X[1], 0xE8C7B756);
        F<17>(c, d, a, b, X[2], 0x242070DB);
        F<22>(b, c, d, a, X[3], 0xC1BDCEEE);
        F<7>(a, b, c, d, X[4], 0xF57C0FAF);
        F<12>(d, a, b, c, X[5], 0x4787C62A);
        F<17>(c, d, a, b, X[6], 0xA8304613);
        F<22>(b, c, d, a, X[7], 0xFD469501);
        F<7>(a, b, c, d, X[8], 0x698098D8);
        F<12>(d, a, b, c, X[9], 0x8B44F7AF);
        F<17>(c, d, a, b, X[10], 0xFFFF5BB1);
        F<22>(b, c, d, a, X[11], 0x895CD7BE);
        F<7>(a, b, c, d, X[12], 0x6B901122);
        F<12>(d, a, b, c, X[13], 0xFD987193);
        F<17>(c, d, a, b, X[14], 0xA679438E);
        F<22>(b, c, d, a, X[15], 0x49B40821);

        G<5>(a, b, c, d, X[1], 0xF61E2562);
        G<9>(d, a, b, c, X[6], 0xC040B340);
        G<14>(c, d, a, b, X[11], 0x265E5A51);
        G<20>(b, c, d, a, X[0], 0xE9B6C7AA);
        G<5>(a, b, c, d, X[5], 0xD62F105D);
        G<9>(d, a, b, c, X[10], 0x02441453);
        G<14>(c, d, a, b, X[15], 0xD8A1E681);
        G<20>(b, c, d, a, X[4], 0xE7D3FBC8);
        G<5>(a, b, c, d, X[9], 0x21E1CDE6);
        G<9>(d, a, b, c, X[14], 0xC33707D6);
        G<14>(c, d, a, b, X[3], 0xF4D50D87);
        G<20>(b, c, d, a, X[8], 0x455A14ED);
        G<5>(a, b, c, d, X[13], 0xA9E3E905);
        G<9>(d, a, b, c, X[2], 0xFCEFA3F8);
        G<14>(c, d, a, b, X[7], 0x676F02D9);
        G<20>(b, c, d, a, X[12], 0x8D2A4C8A);

        H<4>(a, b, c, d, X[5], 0xFFFA3942);
        H<11>(d, a, b, c, X[8], 0x8771F681);
        H<16>(c, d, a, b, X[11], 0x6D9D6122);
        H<23>(b, c, d, a, X[14], 0xFDE5380C);
        H<4>(a, b, c, d, X[1], 0xA4BEEA44);
        H<11>(d, a, b, c, X[4], 0x4BDECFA9);
        H<16>(c, d, a, b, X[7], 0xF6BB4B60);
        H<23>(b, c, d, a, X[10], 0xBEBFBC70);
        H<4>(a, b, c, d, X[13], 0x289B7EC6);
        H<11>(d, a, b, c, X[0], 0xEAA127FA);
        H<16>(c, d, a, b, X[3], 0xD4EF3085);
        H<23>(b, c, d, a, X[6], 0x04881D05);
        H<4>(a, b, c, d, X[9], 0xD9D4D039);
        H<11>(d, a, b, c, X[12], 0xE6DB99E5);
        H<16>(c, d, a, b, X[15], 0x1FA27CF8);
        H<23>(b, c, d, a, X[2], 0xC4AC5665);

        I<6>(a, b, c, d, X[0], 0xF4292244);
        I<10>(d, a, b, c, X[7], 0x432AFF97);
        I<15>(c, d, a, b, X[14], 0xAB9423A7);
        I<21>(b, c, d, a, X[5], 0xFC93A039);
        I<6>(a, b, c, d, X[12], 0x655B59C3);
        I<10>(d, a, b, c, X[3], 0x8F0CCC92);
        I<15>(c, d, a, b, X[10], 0xFFEFF47D);
        I<21>(b, c, d, a, X[1], 0x85845DD1);
        I<6>(a, b, c, d, X[8], 0x6FA87E4F);
        I<10>(d, a, b, c, X[15], 0xFE2CE6E0);
        I<15>(c, d, a, b, X[6], 0xA3014314);
        I<21>(b, c, d, a, X[13], 0x4E0811A1);
        I<6>(a, b, c, d, X[4], 0xF7537E82);
        I<10>(d, a, b, c, X[11], 0xBD3AF235);
        I<15>(c, d, a, b, X[2], 0x2AD7D2BB);
        I<21>(b, c, d, a, X[9], 0xEB86D391);

        A = Ops::add(A, a);
        B = Ops::add(B, b);
        C = Ops::add(C, c);
        D = Ops::add(D, d);
    }
};

// Two vectors of lanes side by side, each op on both: twice the lanes for
// about the time of one. One vector is bound by the latency of the steps'
// chain (on cores whose vector additions take two cycles, as Zen 5's do, by
// far), and the second chain runs in the cycles the first leaves idle.
template <typename Ops> struct MD5LanePair {
    using H = typename Ops::V;
    struct V {
        H lo, hi;
    };
    static constexpr int kWidth = 2 * Ops::kWidth;
    static constexpr bool kTernaryLogic = Ops::kTernaryLogic;

    // clang-format off
    MD5_LANES_TARGET static V add(V x, V y) { return {Ops::add(x.lo, y.lo), Ops::add(x.hi, y.hi)}; }
    MD5_LANES_TARGET static V bitAnd(V x, V y) { return {Ops::bitAnd(x.lo, y.lo), Ops::bitAnd(x.hi, y.hi)}; }
    MD5_LANES_TARGET static V bitOr(V x, V y) { return {Ops::bitOr(x.lo, y.lo), Ops::bitOr(x.hi, y.hi)}; }
    MD5_LANES_TARGET static V bitXor(V x, V y) { return {Ops::bitXor(x.lo, y.lo), Ops::bitXor(x.hi, y.hi)}; }
    MD5_LANES_TARGET static V bitAndNot(V x, V y) { return {Ops::bitAndNot(x.lo, y.lo), Ops::bitAndNot(x.hi, y.hi)}; }
    MD5_LANES_TARGET static V allOnes() { return {Ops::allOnes(), Ops::allOnes()}; }
    MD5_LANES_TARGET static V splat(unsigned t) { return {Ops::splat(t), Ops::splat(t)}; }
    template <int s> MD5_LANES_TARGET static V rotl(V x)
    {
        return {Ops::template rotl<s>(x.lo), Ops::template rotl<s>(x.hi)};
    }
    template <int imm> MD5_LANES_TARGET static V ternary(V b, V c, V d)
    {
        return {Ops::template ternary<imm>(b.lo, c.lo, d.lo), Ops::template ternary<imm>(b.hi, c.hi, d.hi)};
    }
    MD5_LANES_TARGET static void opaque(V& x) { Ops::opaque(x.lo); Ops::opaque(x.hi); }
    MD5_LANES_TARGET static V load(const std::uint32_t* w) { return {Ops::load(w), Ops::load(w + Ops::kWidth)}; }
    MD5_LANES_TARGET static void store(std::uint32_t* w, V x)
    {
        Ops::store(w, x.lo);
        Ops::store(w + Ops::kWidth, x.hi);
    }
    // clang-format on
    MD5_LANES_TARGET static void loadWords(const std::uint8_t* const at[], V X[16])
    {
        H lo[16], hi[16];
        Ops::loadWords(at, lo);
        Ops::loadWords(at + Ops::kWidth, hi);
        for (int k = 0; k < 16; ++k)
            X[k] = {lo[k], hi[k]};
    }
};

// The kernel: states and blocks as MD5LaneKernels.h describes them.
template <typename Ops>
MD5_LANES_TARGET inline void MD5CompressLanes(MD5State* const states[], const std::uint8_t* const blocks[],
                                              std::size_t count, unsigned busy)
{
    using V = typename Ops::V;
    constexpr int W = Ops::kWidth;
    alignas(64) static const std::uint8_t idleBlock[64] = {};

    // An idle lane reads the same block of zeros throughout.
    const std::uint8_t* at[W];
    std::size_t stride[W];
    alignas(64) std::uint32_t words[4][W];
    for (int k = 0; k < W; ++k) {
        const bool on = (busy >> k & 1) != 0;
        at[k] = on ? blocks[k] : idleBlock;
        stride[k] = on ? 64 : 0;
        const MD5State s = on ? *states[k] : MD5State{};
        words[0][k] = s.A;
        words[1][k] = s.B;
        words[2][k] = s.C;
        words[3][k] = s.D;
    }
    V A = Ops::load(words[0]), B = Ops::load(words[1]), C = Ops::load(words[2]), D = Ops::load(words[3]);
    for (std::size_t n = 0; n < count; ++n) {
        V X[16];
        Ops::loadWords(at, X);
        MD5LaneSteps<Ops>::block(A, B, C, D, X);
        for (int k = 0; k < W; ++k)
            at[k] += stride[k];
    }
    Ops::store(words[0], A);
    Ops::store(words[1], B);
    Ops::store(words[2], C);
    Ops::store(words[3], D);
    for (int k = 0; k < W; ++k)
        if ((busy >> k & 1) != 0)
            *states[k] = {words[0][k], words[1][k], words[2][k], words[3][k]};
}
