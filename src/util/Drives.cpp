/*
 * Picks the install drive in one pass over the platform's drive facts.
 */
#include "util/Drives.h"

QString ChooseMaxUsablePartition(const std::vector<platform::DriveFacts>& drives, const QString& systemRoot)
{
    const platform::DriveFacts* best = nullptr;
    std::uint64_t bestFree = 0;
    for (const auto& d : drives) {
        if (!d.fixed || QString::fromStdU16String(d.root) == systemRoot || !d.freeKnown)
            continue;
        // Since bestFree starts at 0, the strict comparison also rules out a full drive: free
        // bytes of 0, 50 and 50 leave the second entry chosen.
        if (d.freeBytes > bestFree) {
            best = &d;
            bestFree = d.freeBytes;
        }
    }
    return best ? QString::fromStdU16String(best->root) : systemRoot;
}

void GetMaxUsablePartition(QString& partition)
{
    partition.clear();
    partition = ChooseMaxUsablePartition(platform::ListDrives(),
                                         QString::fromStdU16String(platform::GetSystemRoot()));
}
