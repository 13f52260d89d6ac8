// Reads an update list as the update window does for a first install: once when it has
// arrived, and its save paths expanded again once the client package has named the install
// folder. Run under /usr/bin/time -v for the peak memory of a large list.
#include <cstdio>

#include <QString>

#include "app/AppDatas.h"
#include "update/UpdateList.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: updatelist_read LIST.xml\n");
        return 2;
    }
    AppDatas store;
    store.SetInstallPath(QStringLiteral("0"));
    ReadOutcome<UpdateList> read = ReadUpdateList(QString::fromLocal8Bit(argv[1]), true, store);
    if (read.error) {
        std::fprintf(stderr, "%s\n", qPrintable(read.error->BoxText()));
        return 1;
    }
    UpdateList& list = read.value;
    store.SetInstallPath(QStringLiteral("/games/G/bin/game.exe"));
    if (!ExpandSavePaths(list, store))
        return 1;
    qsizetype files = 0;
    for (const ResourcePack& pack : list.packs)
        files += pack.files.size();
    std::printf("%lld files, first %s\n", static_cast<long long>(files),
                files ? qPrintable(list.packs[0].files[0].savePath) : "-");
    return 0;
}
