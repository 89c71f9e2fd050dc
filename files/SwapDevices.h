// Whether what lies in memory may reach a disk through the swap: the swap
// areas the kernel uses (/proc/swaps) that are not encrypted. A swap
// partition or a swap file is encrypted when its block device is a dm-crypt
// device ("CRYPT-…" in /sys/block/dm-N/dm/uuid) or stands on one (LVM on LUKS,
// through the device's slaves). zram keeps its pages in memory, compressed:
// it is no disk.
#pragma once

#include <QByteArray>
#include <QStringList>

// The swap areas, as /proc/swaps names them, that may put memory on a disk in
// the clear. A device whose kind cannot be told counts as such. procSwaps and
// sys are for tests; nothing when there is no swap or /proc/swaps cannot be
// read.
QStringList UnencryptedSwap(const QByteArray& procSwaps = "/proc/swaps", const QByteArray& sys = "/sys");
