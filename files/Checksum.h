// The checksum that tells a file of the state folder written to its end (a
// journal, a line of a record) from one a kill cut short, or a power loss left
// with stale blocks. It guards against accidents, not against anyone: what is
// in the state folder is the user's own, behind its walls.
#pragma once

#include <QByteArray>

#include <cstdint>

std::uint64_t Checksum(const char* data, qsizetype size);
