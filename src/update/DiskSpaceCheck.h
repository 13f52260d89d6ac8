#pragma once
// Whether the partitions that receive a download phase have room for it, judged by the
// sizes the update list gives.

#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

#include "update/DownloadTask.h"

struct SpaceShortage {
    std::int64_t needed = 0;     // listed bytes of the phase that go to the partition
    std::uint64_t available = 0; // bytes the user may still write there
};

// Adds up the listed sizes per partition (that of a save path's nearest existing folder;
// a negative size counts as 0, a total too large to count stays at the largest value) and
// gives the first partition, in task order, with less room than that. A partition the
// system tells nothing about is taken to have room.
std::optional<SpaceShortage> FindSpaceShortage(const QList<DownloadTask>& tasks);

// "磁盘空间不足! 需要: %s, 可用: %s" with both sizes in MiB (needed rounded up, available
// rounded down, one decimal).
QString SpaceShortageText(const SpaceShortage& shortage);
