// The owning type of secret bytes: what it held is zero before its memory goes
// back to the system, seen through its release hook rather than through
// memory already given back; and its bytes are aligned, kept out of dumps and
// locked where the limit allows.
#include "ChildProcess.h"
#include "SecretBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Every mapping released while a test watches: whether all its bytes were zero.
std::vector<bool> releasedZero;

void Watch(const std::uint8_t* bytes, std::size_t length)
{
    releasedZero.push_back(std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; }));
}

class SecretBytesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        releasedZero.clear();
        SecretBytes::setReleaseHook(&Watch);
    }
    void TearDown() override { SecretBytes::setReleaseHook(nullptr); }
};

const char kSecret[] = "Ключ: correct horse battery staple";

TEST_F(SecretBytesTest, EveryWayOfLettingGoWipesWhatWasHeld)
{
    struct Case {
        const char* name;
        void (*letGo)();
    };
    const Case cases[] = {
        {"destroyed", [] { SecretBytes held(kSecret, sizeof kSecret); }},
        {"moved into another that is destroyed",
         [] {
             SecretBytes held(kSecret, sizeof kSecret);
             SecretBytes other(std::move(held));
         }},
        {"assigned over",
         [] {
             SecretBytes held(kSecret, sizeof kSecret);
             held = SecretBytes(4);
         }},
        // Grown a byte at a time, as a typed line is: each larger mapping
        // leaves the smaller one wiped.
        {"grown past its mapping",
         [] {
             SecretBytes held;
             for (std::size_t n = 0; n < 3 * 4096 + 1; ++n)
                 held.push_back(static_cast<std::uint8_t>(kSecret[n % (sizeof kSecret - 1)]));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        releasedZero.clear();
        c.letGo();
        ASSERT_FALSE(releasedZero.empty());
        for (const bool zero : releasedZero)
            EXPECT_TRUE(zero);
    }
}

TEST_F(SecretBytesTest, ShrinkingAndClearingWipeTheBytesDropped)
{
    SecretBytes held(kSecret, sizeof kSecret);
    const std::uint8_t* const at = held.data();
    held.resize(4);
    EXPECT_EQ(std::memcmp(held.data(), kSecret, 4), 0);
    // Still the same mapping, so its bytes past the size can be looked at.
    ASSERT_EQ(held.data(), at);
    EXPECT_TRUE(std::all_of(at + 4, at + sizeof kSecret, [](std::uint8_t b) { return b == 0; }));
    held.resize(8);
    EXPECT_TRUE(std::all_of(at + 4, at + 8, [](std::uint8_t b) { return b == 0; }));
    held.clear();
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(std::all_of(at, at + sizeof kSecret, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SecretBytesTest, KeepsItsBytesWhenItGrows)
{
    SecretBytes held(kSecret, sizeof kSecret);
    held.resize(100000);
    EXPECT_EQ(std::memcmp(held.data(), kSecret, sizeof kSecret), 0);
    EXPECT_EQ(held.data()[99999], 0);
    EXPECT_TRUE(held == SecretBytes(held.data(), held.size()));
    EXPECT_FALSE(held == SecretBytes(kSecret, sizeof kSecret));
}

// The mapping kept for the next object comes to it wiped.
TEST_F(SecretBytesTest, ComesZeroWhateverWasHeldBefore)
{
    for (int round = 0; round < 3; ++round) {
        SecretBytes held(8192);
        EXPECT_TRUE(
            std::all_of(held.data(), held.data() + held.size(), [](std::uint8_t b) { return b == 0; }));
        std::memset(held.data(), 0x5A, held.size());
        held.resize(100);
    }
}

TEST_F(SecretBytesTest, StartsOnAPage)
{
    for (const std::size_t size : {std::size_t{1}, std::size_t{13}, std::size_t{524288 + 64}}) {
        const SecretBytes held(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held.data()) % 4096, 0u) << size;
    }
}

// The lines /proc/self/smaps gives about the mapping that holds at.
std::string MappingOf(const void* at)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string found;
    bool inside = false;
    while (std::getline(smaps, line)) {
        const std::string first = line.substr(0, line.find(' '));
        unsigned long from = 0;
        unsigned long to = 0;
        // A mapping's own line starts with its range; its fields with "Name:".
        if (first.back() != ':' && std::sscanf(first.c_str(), "%lx-%lx", &from, &to) == 2) {
            const auto address = reinterpret_cast<unsigned long>(at);
            inside = address >= from && address < to;
            continue;
        }
        if (inside)
            found += line + '\n';
    }
    return found;
}

TEST_F(SecretBytesTest, IsKeptOutOfDumpsAndLockedWhereTheLimitAllows)
{
    const SecretBytes held(kSecret, sizeof kSecret);
    const std::string mapping = MappingOf(held.data());
    ASSERT_FALSE(mapping.empty());
    // "dd": do not dump.
    const auto flags = mapping.find("VmFlags:");
    ASSERT_NE(flags, std::string::npos);
    EXPECT_NE(mapping.find(" dd", flags), std::string::npos) << mapping;
    rlimit memlock{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
    // The sanitizers make mlock do nothing.
    if (memlock.rlim_cur >= 4096 * 16 && !kSanitized) {
        EXPECT_NE(mapping.find(" lo", flags), std::string::npos) << mapping;
    }
}

// Past RLIMIT_MEMLOCK the bytes are still had, unlocked. As nobody: root may
// lock without limit.
TEST_F(SecretBytesTest, GoesOnUnlockedPastTheLimit)
{
    const std::string report = InChild(Unprivileged(), [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
            return std::string("getrlimit failed");
        limit.rlim_cur = 0;
        if (::setrlimit(RLIMIT_MEMLOCK, &limit) != 0)
            return std::string("setrlimit failed");
        SecretBytes held(1 << 20);
        held.data()[(1 << 20) - 1] = 7;
        const std::string mapping = MappingOf(held.data());
        if (mapping.find(" dd") == std::string::npos)
            return "not kept out of dumps:\n" + mapping;
        if (mapping.find(" lo") != std::string::npos)
            return "locked past the limit:\n" + mapping;
        return std::string("ok");
    });
    EXPECT_EQ(report, "ok");
}

TEST(WipeSecretTest, ZeroesTheBytes)
{
    std::uint8_t state[256];
    std::memset(state, 0xA5, sizeof state);
    WipeSecret(state, sizeof state);
    EXPECT_TRUE(std::all_of(std::begin(state), std::end(state), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
