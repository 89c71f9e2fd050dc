// Peak resident memory of this process above a baseline, for benchmarks.
//
// Linux keeps the high-water mark of the resident set (VmHWM); writing "5" to
// /proc/self/clear_refs resets it to the current size, so the peak of one piece
// of work can be read without a second process.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace peak_memory {

inline std::int64_t statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

// Resets the high-water mark and returns the current resident size in bytes.
inline std::int64_t resetAndBaseline()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS") * 1024;
}

// The high-water mark, in bytes, since the last reset.
inline std::int64_t peak()
{
    return statusKiB("VmHWM") * 1024;
}

} // namespace peak_memory
