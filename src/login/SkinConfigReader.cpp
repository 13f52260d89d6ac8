/*
 * Builds the skin record from an XML file, resolving image paths, parsing colours and reading
 * numbers from attributes. ReadSkinConfig checks the file and loads the tree; a SkinReader then
 * walks the App, MainDlg and UpdateDlg sections and fills one SkinConfig. An absent file gives an
 * empty record, while one that cannot be read or lacks a required section ends in FatalError by
 * way of an exception.
 */
#include "login/SkinConfigReader.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>
#include <QStringList>

#include "app/AppDatas.h"
#include "util/ColorRef.h"
#include "util/FatalError.h"
#include "util/Folders.h"
#include "util/JoinPath.h"
#include "util/XmlAttr.h"
#include "util/XmlFile.h"

namespace {

using boost::property_tree::wptree;

// Serves a single read; the store is held by reference and must outlive the reader.
class SkinReader {
public:
    SkinReader(const QString& base, AppDatas& store) : m_base(base), m_store(store) {}

    SkinConfig Read(const wptree& tree)
    {
        SkinConfig skin;
        // get_child throws when the element is missing, which makes all three sections required;
        // the exception is caught in ReadSkinConfig.
        const wptree& app = tree.get_child(L"root.App");
        skin.icon = Path(app, L"icon");
        skin.notifyIcon = Path(app, L"notifyIcon");

        const wptree& mainDlg = tree.get_child(L"root.MainDlg");
        skin.colorRef = Colour(mainDlg, L"colorRef");
        // Children are matched by name, so their order is free and unknown ones are skipped.
        // Without an HtmlContent element the address stays empty and the rectangle zero.
        for (const auto& [name, child] : mainDlg) {
            if (name == L"Button")
                ReadButton(child, skin);
            else if (name == L"HtmlContent") {
                skin.htmlUrl = XmlAttr(child, L"url");
                skin.html = {Int(child, L"x"), Int(child, L"y"), Int(child, L"width"), Int(child, L"height")};
            }
        }
        // Unlike the elements matched in the loop, Background is required: get_child throws
        // without it.
        skin.mainBackground = Path(mainDlg.get_child(L"Background"), L"file");

        const wptree& updateDlg = tree.get_child(L"root.UpdateDlg");
        for (const auto& [name, child] : updateDlg) {
            if (name == L"ProgressBar")
                ReadProgressBar(child, skin);
            else if (name == L"Tips")
                ReadTips(child, skin.tips);
        }
        skin.updateBackground = Path(updateDlg.get_child(L"Background"), L"file");
        return skin;
    }

private:
    static int Int(const wptree& e, const wchar_t* name) { return XmlAttrNumber<int>(e, name); }
    static COLORREF Colour(const wptree& e, const wchar_t* name)
    {
        return ParseColorRef(XmlAttr(e, name), QStringLiteral(","));
    }
    // Image paths are relative to the launcher's folder, even when written absolute.
    QString Path(const wptree& e, const wchar_t* name)
    {
        // Joined first and expanded afterwards, so ExpandPath sees the base folder and the
        // attribute as one path.
        return m_store.ExpandPath(JoinPath({m_base, XmlAttr(e, name)}));
    }

    void ReadButton(const wptree& e, SkinConfig& skin)
    {
        const QString name = XmlAttr(e, L"name");
        if (name == QLatin1String("Min") || name == QLatin1String("Close")) {
            // Refers straight into the record; url is not read for these two and stays empty.
            SkinButton& slot = skin.buttons[name == QLatin1String("Min") ? 0 : 1];
            slot.file = Path(e, L"file");
            slot.x = Int(e, L"x");
            slot.y = Int(e, L"y");
            slot.width = Int(e, L"width");
            slot.height = Int(e, L"height");
            return;
        }
        static const QStringList kLinked = {QStringLiteral("Home"), QStringLiteral("Purchase"),
                                            QStringLiteral("Forum"), QStringLiteral("Service")};
        // The place in the list fixes the slot: "Forum" has index 2 and lands in buttons[4].
        // Reordering the list would put buttons in the wrong slots.
        const qsizetype linked = kLinked.indexOf(name);
        if (linked < 0)
            return; // not one of the six buttons
        SkinButton button;
        button.file = Path(e, L"file");
        button.url = XmlAttr(e, L"url");
        button.x = Int(e, L"x");
        button.y = Int(e, L"y");
        button.width = Int(e, L"width");
        button.height = Int(e, L"height");
        skin.buttons[static_cast<std::size_t>(2 + linked)] = button;
    }

    void ReadProgressBar(const wptree& e, SkinConfig& skin)
    {
        const QString name = XmlAttr(e, L"name");
        // Points into the record itself, so the assignments below fill it directly; any other name
        // gives null and the element is skipped.
        SkinProgressBar* bar = name == QLatin1String("Client")      ? &skin.clientBar
                               : name == QLatin1String("Resources") ? &skin.resourcesBar
                                                                    : nullptr;
        if (!bar)
            return;
        bar->bgFile = Path(e, L"bgFile");
        bar->fgFile = Path(e, L"fgFile");
        bar->x = Int(e, L"x");
        bar->y = Int(e, L"y");
        bar->width = Int(e, L"width");
        bar->height = Int(e, L"height");
    }

    void ReadTips(const wptree& e, SkinTips& tips)
    {
        tips.x = Int(e, L"x");
        tips.y = Int(e, L"y");
        tips.color = Colour(e, L"color");
        tips.text = m_store.ExpandPath(XmlAttr(e, L"text"));
        tips.fontSize = Int(e, L"fontSize");
    }

    QString m_base;
    AppDatas& m_store;
};

} // namespace

SkinConfig ReadSkinConfig(const QString& base, const QString& path, AppDatas& store)
{
    // No file counts as no skin, not as an error.
    if (path.isEmpty() || !FileExists(path))
        return SkinConfig();
    try {
        wptree tree;
        // Thrown so that an unreadable file meets the same handler as a missing element; the
        // handler builds its text from the path, not from this wording.
        if (!ReadXmlFile(path, tree))
            throw std::runtime_error("unreadable");
        return SkinReader(base, store).Read(tree);
    } catch (const std::exception&) {
        // No value is returned after this call, so it must not come back normally.
        FatalError(FileReadErrorText(path));
    }
}
