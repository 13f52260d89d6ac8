#include "update/UpdateList.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "app/AppDatas.h"
#include "update/Sha256.h"
#include "util/FatalError.h"
#include "util/Folders.h"
#include "util/XmlAttr.h"
#include "util/XmlFile.h"

namespace {

using boost::property_tree::wptree;

UpdateFile ReadFile(const wptree& res, AppDatas& store)
{
    UpdateFile f;
    f.file = XmlAttr(res, L"file");
    f.size = XmlAttrNumber<std::int64_t>(res, L"size");
    f.md5 = XmlAttr(res, L"md5");
    f.savePath = store.ExpandPath(XmlAttr(res, L"savePath"));
    if (auto sha256 = res.get_optional<std::wstring>(L"<xmlattr>.sha256")) {
        f.sha256 = FromWide(*sha256);
        if (!IsSha256Text(f.sha256))
            throw std::runtime_error("sha256 is not 64 lower-case hex digits");
    }
    return f;
}

UpdateList ReadTree(const wptree& tree, bool loadFullPack, AppDatas& store)
{
    UpdateList list;
    const wptree& config = tree.get_child(L"root.config");
    list.url = XmlAttr(config, L"url");
    list.ver = XmlAttr(config, L"ver");
    list.addtionalParams = XmlAttr(config, L"addtionalParams");
    list.client = ReadFile(tree.get_child(L"root.client.res"), store);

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
                pack.files.append(ReadFile(res, store));
        }
        list.packs.append(pack);
    }
    return list;
}

} // namespace

UpdateList ReadUpdateList(const QString& path, bool loadFullPack)
{
    return ReadUpdateList(path, loadFullPack, *AppDatas::Instance());
}

UpdateList ReadUpdateList(const QString& path, bool loadFullPack, AppDatas& store)
{
    if (path.isEmpty() || !FileExists(path))
        return UpdateList();
    try {
        wptree tree;
        if (!ReadXmlFile(path, tree))
            throw std::runtime_error("unreadable");
        return ReadTree(tree, loadFullPack, store);
    } catch (const std::exception&) {
        FatalError(path + QStringLiteral("文件读取错误!"));
    }
}

bool ParseUpdateList(const QByteArray& bytes, bool loadFullPack, AppDatas& store, UpdateList& list)
{
    try {
        wptree tree;
        if (!ReadXmlText(bytes, tree))
            return false;
        list = ReadTree(tree, loadFullPack, store);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
