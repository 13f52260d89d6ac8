#include "update/UpdateList.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "app/AppDatas.h"
#include "update/Sha256.h"
#include "util/FatalError.h"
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

// Expands one file's save path; false when it, or the file, climbs out with "..".
bool Expand(UpdateFile& f, AppDatas& store)
{
    f.savePath = store.ExpandPath(f.listedSavePath);
    return !HasParentStep(f.savePath) && !HasParentStep(f.file);
}

UpdateList ReadTree(const wptree& tree, bool loadFullPack)
{
    UpdateList list;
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

} // namespace

bool ExpandSavePaths(UpdateList& list, AppDatas& store)
{
    bool inside = Expand(list.client, store);
    for (ResourcePack& pack : list.packs) {
        for (UpdateFile& f : pack.files)
            inside = Expand(f, store) && inside;
    }
    return inside;
}

UpdateList ReadUpdateList(const QString& path, bool loadFullPack)
{
    return ReadUpdateList(path, loadFullPack, *AppDatas::Instance());
}

UpdateList ReadUpdateList(const QString& path, bool loadFullPack, AppDatas& store)
{
    if (path.isEmpty() || !FileExists(path))
        return UpdateList();
    try {
        UpdateList list;
        {
            wptree tree;
            if (!ReadXmlFile(path, tree, kMaxUpdateListBytes))
                throw std::runtime_error("unreadable");
            list = ReadTree(tree, loadFullPack);
        } // the tree goes before the paths are expanded
        if (!ExpandSavePaths(list, store))
            throw std::runtime_error("a path climbs out of its folder");
        return list;
    } catch (const std::exception&) {
        FatalError(FileReadErrorText(path));
    }
}

bool ParseUpdateList(const QByteArray& bytes, bool loadFullPack, AppDatas& store, UpdateList& list)
{
    if (bytes.size() > kMaxUpdateListBytes)
        return false;
    try {
        wptree tree;
        if (!ReadXmlText(bytes, tree))
            return false;
        UpdateList read = ReadTree(tree, loadFullPack);
        if (!ExpandSavePaths(read, store))
            return false;
        list = read;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
