#include "publish/ListFiles.h"

QList<UpdateFile> AllFiles(const QByteArray& bytes, AppDatas& store, bool& readable, QList<SavePathClash>* clashes)
{
    UpdateList first, full;
    QList<SavePathClash> firstClashes, fullClashes;
    readable = ParseUpdateList(bytes, false, store, first, &firstClashes);
    readable = ParseUpdateList(bytes, true, store, full, &fullClashes) && readable;
    if (clashes)
        *clashes = MergeSavePathClashes(firstClashes, fullClashes);
    QList<UpdateFile> files;
    if (!readable)
        return files;
    files << first.client;
    for (const UpdateList* list : {&first, &full}) {
        for (const ResourcePack& pack : list->packs) {
            if (list == &full && pack.name != QLatin1String("full_packs"))
                continue; // read already with the first choice
            files << pack.files;
        }
    }
    return files;
}
