#include "SecretBytes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::atomic<SecretBytes::ReleaseHook> releaseHook{nullptr};

std::size_t PageRounded(std::size_t size)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// The last few mappings given up, wiped, kept for the next objects that fit
// in them: a run over many files takes a few for each (the key's bytes, its
// short string, the file), and a fresh mapping costs its page faults and its
// lock every time, for 512 KiB about a quarter of what the cipher takes over
// them. Their bytes are all zero.
struct Spares {
    struct Mapping {
        std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
    };
    std::mutex lock;
    Mapping kept[4];
};
Spares spares;

void Unmapped(std::uint8_t* bytes, std::size_t length)
{
    ::munlock(bytes, length);
    ::munmap(bytes, length);
}

// A mapping of at least length bytes, all zero; length becomes its own.
std::uint8_t* Mapped(std::size_t& length)
{
    {
        // The smallest that fits: a key's page does not take a file's mapping.
        const std::lock_guard<std::mutex> held(spares.lock);
        Spares::Mapping* best = nullptr;
        for (Spares::Mapping& m : spares.kept)
            if (m.bytes != nullptr && m.length >= length && (best == nullptr || m.length < best->length))
                best = &m;
        if (best != nullptr) {
            length = std::exchange(best->length, 0);
            return std::exchange(best->bytes, nullptr);
        }
    }
    void* const at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    // Both are best effort: a kernel without MADV_DONTDUMP, or a process past
    // its RLIMIT_MEMLOCK, still gets its bytes, and the process is kept from
    // dumping its core anyway (PrivateProcess.h).
    ::madvise(at, length, MADV_DONTDUMP);
    ::mlock(at, length);
    return static_cast<std::uint8_t*>(at);
}

} // namespace

void WipeSecret(void* bytes, std::size_t size)
{
    if (size != 0)
        ::explicit_bzero(bytes, size);
}

SecretBytes::SecretBytes(std::size_t size)
{
    resize(size);
}

SecretBytes::SecretBytes(const void* bytes, std::size_t size)
{
    append(bytes, size);
}

SecretBytes::~SecretBytes()
{
    release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(other.bytes_), size_(other.size_), capacity_(other.capacity_)
{
    other.bytes_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        release();
        bytes_ = other.bytes_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.bytes_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

void SecretBytes::release()
{
    if (bytes_ == nullptr)
        return;
    WipeSecret(bytes_, size_);
    if (const ReleaseHook hook = releaseHook.load())
        hook(bytes_, capacity_);
    Spares::Mapping given{bytes_, capacity_};
    {
        // Kept in place of an empty place, or else of the smallest kept when
        // this one is larger.
        const std::lock_guard<std::mutex> held(spares.lock);
        Spares::Mapping* place = &spares.kept[0];
        for (Spares::Mapping& m : spares.kept)
            if (m.length < place->length)
                place = &m;
        if (given.length > place->length)
            std::swap(given, *place);
    }
    if (given.bytes != nullptr)
        Unmapped(given.bytes, given.length);
    bytes_ = nullptr;
    size_ = capacity_ = 0;
}

void SecretBytes::resize(std::size_t size)
{
    if (size <= size_) {
        WipeSecret(bytes_ + size, size_ - size);
        size_ = size;
        return;
    }
    if (size > capacity_) {
        // Doubling keeps a line typed a byte at a time to a few mappings.
        std::size_t capacity = PageRounded(std::max(size, 2 * capacity_));
        std::uint8_t* const bytes = Mapped(capacity);
        if (size_ != 0)
            std::memcpy(bytes, bytes_, size_);
        release();
        bytes_ = bytes;
        capacity_ = capacity;
    }
    // Bytes past the size are zero: fresh from the mapping, or wiped.
    size_ = size;
}

void SecretBytes::append(const void* bytes, std::size_t count)
{
    const std::size_t at = size_;
    resize(size_ + count);
    if (count != 0)
        std::memcpy(bytes_ + at, bytes, count);
}

bool operator==(const SecretBytes& a, const SecretBytes& b)
{
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.bytes_, b.bytes_, a.size_) == 0);
}

void SecretBytes::setReleaseHook(ReleaseHook hook)
{
    releaseHook.store(hook);
}
