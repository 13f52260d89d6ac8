/*
 * Turns the operator's XML into an UpdateList and decides whether its save paths can be used.
 * ReadTree builds the list; ExpandSavePaths then fills each savePath from listedSavePath, judges
 * it with SavePathProblem and looks for clashes. ReadUpdateList does this for a file and
 * ParseUpdateList for bytes, while ParseUpdateListEntries stops after the tree and leaves savePath
 * empty. Parse failures travel as exceptions inside and come out as a ReadError or false.
 */
#include "update/UpdateList.h"

#include <algorithm>
#include <stdexcept>

#include <QDir>
#include <QHash>
#include <boost/property_tree/ptree.hpp>
#include <QDir>

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "update/Sha256.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "util/XmlAttr.h"
#include "util/XmlFile.h"

namespace {

using boost::property_tree::wptree;

UpdateFile ReadFile(const wptree& res)
{
    UpdateFile f;
    f.file = XmlAttr(res, L"file");
    f.size = XmlAttrNumber<std::int64_t>(res, L"size");
    f.md5 = XmlAttr(res, L"md5");
    f.listedSavePath = XmlAttr(res, L"savePath");
    // An absent attribute leaves the field empty, but one that is present and malformed, even an
    // empty one, throws and so refuses the whole list. The same holds for chunks below.
    if (auto sha256 = res.get_optional<std::wstring>(L"<xmlattr>.sha256")) {
        f.sha256 = FromWide(*sha256);
        if (!IsSha256Text(f.sha256))
            throw std::runtime_error("sha256 is not 64 lower-case hex digits");
    }
    if (auto chunks = res.get_optional<std::wstring>(L"<xmlattr>.chunks")) {
        f.chunks = FromWide(*chunks);
        if (!IsSha256Text(f.chunks))
            throw std::runtime_error("chunks is not 64 lower-case hex digits");
    }
    return f;
}

// Expands one file's save path; false, with the entry traced, when the launcher cannot
// save it there (SavePathProblem).
bool Expand(UpdateFile& f, bool resource, AppDatas& store)
{
    // Starts from listedSavePath, not from the last result, so the expansion can be repeated after
    // the store has changed.
    f.savePath = store.ExpandPath(f.listedSavePath);
    const QString problem = SavePathProblem(f, resource, store);
    if (problem.isEmpty())
        return true;
    TraceText(QStringLiteral("更新列表条目不可用: file=%1, savePath=%2 -> %3: %4")
                  .arg(f.file, f.listedSavePath, f.savePath, problem));
    return false;
}

UpdateList ReadTree(const wptree& tree, bool loadFullPack)
{
    UpdateList list;
    // get_child throws when the node is absent, so a list without root.config or root.client.res
    // is refused, while root.resources may be missing.
    const wptree& config = tree.get_child(L"root.config");
    list.url = XmlAttr(config, L"url");
    list.ver = XmlAttr(config, L"ver");
    list.addtionalParams = XmlAttr(config, L"addtionalParams");
    for (const auto& [name, child] : config) {
        if (name == L"mirror")
            list.mirrors.append(XmlAttr(child, L"url"));
    }
    list.client = ReadFile(tree.get_child(L"root.client.res"));

    const auto resources = tree.get_child_optional(L"root.resources");
    if (!resources)
        return list;
    // One of the two pack names is dropped according to loadFullPack; packs with other names are
    // kept in both readings.
    const QString excluded = loadFullPack ? QStringLiteral("first_packs") : QStringLiteral("full_packs");
    // Every child must be a named pack; a comment or an attribute of resources is not.
    for (const auto& [element, child] : *resources) {
        ResourcePack pack;
        pack.name = XmlAttr(child, L"name");
        if (pack.name == excluded)
            continue;
        for (const auto& [name, res] : child) {
            if (name == L"res")
                pack.files.append(ReadFile(res));
        }
        list.packs.append(pack);
    }
    return list;
}

// False when two entries list different files at one save path.
bool SavePathsAgree(const UpdateList& list)
{
    for (const SavePathClash& clash : FindSavePathClashes(list)) {
        if (!clash.sameFile)
            return false;
    }
    return true;
}

} // namespace

QString SavePathKey(const QString& savePath)
{
    // Backslashes are replaced first because Qt takes them for separators only on Windows.
    // C:\game\.\a.pak and C:/game//a.pak both give C:/game/a.pak. Case is kept, so spellings that
    // differ only in case stay different keys.
    return QDir::cleanPath(QString(savePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QList<SavePathClash> FindSavePathClashes(const UpdateList& list)
{
    // first holds the first entry seen at each path; clashAt holds the index in clashes of a path
    // seen again. The pointers refer into list, which must not change meanwhile. Three entries at
    // one path give one clash with three files. The client package takes no part.
    QHash<QString, const UpdateFile*> first;
    QHash<QString, qsizetype> clashAt;
    QList<SavePathClash> clashes;
    for (const ResourcePack& pack : list.packs) {
        for (const UpdateFile& f : pack.files) {
            const QString path = SavePathKey(f.savePath);
            const auto seen = first.constFind(path);
            if (seen == first.constEnd()) {
                first.insert(path, &f);
                continue;
            }
            const UpdateFile& a = **seen;
            auto at = clashAt.constFind(path);
            if (at == clashAt.constEnd()) {
                at = clashAt.insert(path, clashes.size());
                // Made only at the second entry for a path, so it starts with the first entry's
                // file; the current one is appended below.
                clashes.append(SavePathClash{a.savePath, a.listedSavePath, {a.file}, true});
            }
            SavePathClash& clash = clashes[*at];
            clash.files.append(f.file);
            // Each later entry is compared with the first, and one difference keeps the flag false
            // for good. An entry with a sha256 and one without count as different; the listed file
            // names are not compared.
            clash.sameFile = clash.sameFile && a.size == f.size && a.md5 == f.md5 && a.sha256 == f.sha256;
        }
    }
    return clashes;
}

QString SavePathClash::Describe() const
{
    return QStringLiteral("listed %1 times (%2): %3")
        .arg(files.size())
        .arg(files.join(QStringLiteral(", ")))
        .arg(sameFile ? QStringLiteral("the same file, fetched once; list it once")
                      : QStringLiteral("different files at one save path: the launcher refuses the list"));
}

QList<SavePathClash> MergeSavePathClashes(const QList<SavePathClash>& a, const QList<SavePathClash>& b)
{
    QList<SavePathClash> all = a;
    for (const SavePathClash& clash : b) {
        const bool known = std::any_of(all.begin(), all.end(), [&](const SavePathClash& c) {
            return SavePathKey(c.savePath) == SavePathKey(clash.savePath) && c.files == clash.files;
        });
        if (!known)
            all.append(clash);
    }
    return all;
}

QString SavePathProblem(const UpdateFile& f, bool resource, const AppDatas& store)
{
    // Tested before the absolute path, which would otherwise let C:/game/../a.pak through.
    if (HasParentStep(f.savePath) || HasParentStep(f.file))
        return QStringLiteral("a \"..\" step would reach outside its folder");
    if (QDir::isAbsolutePath(f.savePath))
        return QString();
    // Before the first install %InstallPath% is empty; a resource listed under it is
    // expanded again once the client is in, and judged then.
    const QString installPath = QStringLiteral("%InstallPath%");
    // An install path without a separator of either kind counts as no game folder; that includes
    // the empty one.
    const bool noGameFolder = !store.GetInstallPath().contains(QLatin1Char('/')) &&
                              !store.GetInstallPath().contains(QLatin1Char('\\'));
    // Only a resource may wait, never the client package. The variable must also be gone from the
    // expanded path: one still standing there is refused.
    if (resource && noGameFolder && f.listedSavePath.startsWith(installPath) && !f.savePath.contains(installPath))
        return QString();
    return QStringLiteral("not an absolute path once expanded: it would be saved relative to the current folder");
}

bool ExpandSavePaths(UpdateList& list, AppDatas& store)
{
    bool usable = Expand(list.client, false, store);
    for (ResourcePack& pack : list.packs) {
        // Expand stands on the left of && so that it runs for every file. With the operands
        // swapped, the first bad entry would leave all later ones unexpanded and untraced.
        for (UpdateFile& f : pack.files)
            usable = Expand(f, true, store) && usable;
    }
    // Clashes are found by expanded path, so this must follow the loop.
    return usable && SavePathsAgree(list);
}

bool ParseUpdateListEntries(const QByteArray& bytes, bool loadFullPack, UpdateList& list)
{
    if (bytes.size() > kMaxUpdateListBytes)
        return false;
    try {
        wptree tree;
        if (!ReadXmlText(bytes, tree))
            return false;
        // Assigned only after ReadTree has returned, so a throw leaves the caller's list as it
        // was.
        list = ReadTree(tree, loadFullPack);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

ReadOutcome<UpdateList> ReadUpdateList(const QString& path, bool loadFullPack, AppDatas& store)
{
    if (path.isEmpty() || !FileExists(path))
        return {};
    try {
        UpdateList list;
        {
            wptree tree;
            // Thrown, not returned, so that this failure and those of ReadTree become a ReadError
            // in the one handler below.
            if (!ReadXmlFile(path, tree, kMaxUpdateListBytes))
                throw std::runtime_error("not well-formed UTF-8 XML within 64 MiB");
            list = ReadTree(tree, loadFullPack);
        } // the tree goes before the paths are expanded
        if (!ExpandSavePaths(list, store))
            throw std::runtime_error("a save path cannot be used, or two files share one");
        return {list, std::nullopt};
    } catch (const std::exception& e) {
        return {UpdateList(), ReadError{path, QString::fromLocal8Bit(e.what())}};
    }
}

bool ParseUpdateList(const QByteArray& bytes, bool loadFullPack, AppDatas& store, UpdateList& list,
                     QList<SavePathClash>* clashes)
{
    // Read into a local first: the caller's list changes only on full success.
    UpdateList read;
    if (!ParseUpdateListEntries(bytes, loadFullPack, read))
        return false;
    const bool expanded = ExpandSavePaths(read, store);
    // Filled even when the expansion failed, so the caller can see which entries clash.
    // ExpandSavePaths expands every path before it returns false, so the comparison is complete.
    // When the bytes do not parse, clashes is left untouched.
    if (clashes)
        *clashes = FindSavePathClashes(read);
    if (!expanded)
        return false;
    list = read;
    return true;
}
