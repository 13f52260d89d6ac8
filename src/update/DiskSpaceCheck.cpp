/*
 * Adds up a phase's listed sizes per volume and reports the first volume with less room than its
 * sum. Each save path is matched to a volume by climbing its folders until one can be queried. The
 * shortage found is then put into words for the player.
 */
#include "update/DiskSpaceCheck.h"

#include <cmath>
#include <map>
#include <vector>

#include <QCoreApplication>

#include "platform/VolumeSpace.h"
#include "util/JoinPath.h"

namespace {

// The partition of the nearest existing folder above path.
std::optional<platform::VolumeSpace> SpaceFor(const QString& path)
{
    const QString separator(NativeSeparator());
    QString dir = path;
    for (;;) {
        QString up = FolderOf(dir);
        if (up.isEmpty() && dir.startsWith(separator) && dir != separator)
            up = separator; // the root of an absolute path
        if (up.isEmpty() || up == dir)
            return std::nullopt;
        // The save path itself is not queried: /a/b/c.zip asks for /a/b, then /a, then /.
        dir = up;
        platform::VolumeSpace space;
        if (platform::QueryVolumeSpace(dir.toStdU16String(), space))
            return space;
    }
}

QString MiB(double bytes, bool roundUp)
{
    // 1.5 MiB and one byte shows as 1.6 rounded up and 1.5 rounded down.
    const double tenths = bytes / (1024.0 * 1024.0) * 10.0;
    return QString::number((roundUp ? std::ceil(tenths) : std::floor(tenths)) / 10.0, 'f', 1) +
           QStringLiteral(" MiB");
}

} // namespace

std::optional<SpaceShortage> FindSpaceShortage(const QList<DownloadTask>& tasks)
{
    struct Volume {
        std::int64_t needed = 0;
        std::uint64_t available = 0;
    };
    std::map<std::u16string, Volume> volumes;
    // The map sorts by volume name, so the task order is kept here.
    std::vector<std::u16string> order;
    for (const DownloadTask& task : tasks) {
        const auto space = SpaceFor(ToNativeSeparators(task.savePath));
        if (!space)
            continue;
        // Later tasks on a volume keep the free bytes its first task found.
        auto [it, added] = volumes.try_emplace(space->volume, Volume{0, space->freeBytes});
        if (added)
            order.push_back(space->volume);
        it->second.needed = AddSize(it->second.needed, task.size);
    }
    for (const std::u16string& name : order) {
        const Volume& v = volumes[name];
        if (v.needed > 0 && static_cast<std::uint64_t>(v.needed) > v.available)
            return SpaceShortage{v.needed, v.available};
    }
    return std::nullopt;
}

QString SpaceShortageText(const SpaceShortage& shortage)
{
    return QCoreApplication::translate("DiskSpaceCheck", "磁盘空间不足! 需要: %1, 可用: %2")
        .arg(MiB(static_cast<double>(shortage.needed), true),
             MiB(static_cast<double>(shortage.available), false));
}
