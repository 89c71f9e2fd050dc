// Bytes that hold a key or a plain text, owned by one object and gone with it.
//
// The bytes live in a mapping of their own, page-aligned, so that every read
// into them lands on an aligned address. The mapping is kept out of core dumps
// (MADV_DONTDUMP) and locked in memory (mlock) so that it never reaches a swap
// device; where RLIMIT_MEMLOCK allows no more, it is used unlocked. Whatever
// the object held is overwritten with a call the compiler cannot drop
// (explicit_bzero) when it dies, shrinks, moves to a larger mapping or is
// cleared: no copy of a secret stays behind in memory that is given back.
#pragma once

#include <cstddef>
#include <cstdint>

class SecretBytes {
public:
    SecretBytes() = default;
    // size bytes, all zero.
    explicit SecretBytes(std::size_t size);
    SecretBytes(const void* bytes, std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    char* chars() { return reinterpret_cast<char*>(bytes_); }
    const char* chars() const { return reinterpret_cast<const char*>(bytes_); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The first bytes stay; bytes added are zero, bytes dropped are wiped.
    // Throws std::bad_alloc when no mapping can be made.
    void resize(std::size_t size);
    void append(const void* bytes, std::size_t count);
    void push_back(std::uint8_t byte) { append(&byte, 1); }
    // Wipes the bytes; the mapping stays for what comes next.
    void clear() { resize(0); }

    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

    // For tests: called with every mapping's bytes once they are wiped, just
    // before the mapping goes back to the system or is kept for the next
    // object (one is, to spare a run over many files a mapping each); nullptr
    // for none.
    using ReleaseHook = void (*)(const std::uint8_t* bytes, std::size_t length);
    static void setReleaseHook(ReleaseHook hook);

private:
    void release();

    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Overwrites bytes that held a secret outside a SecretBytes (a cipher's state,
// a buffer a library hands back) so that no compiler drops the write.
void WipeSecret(void* bytes, std::size_t size);
