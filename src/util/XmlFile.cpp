#include "util/XmlFile.h"

#include <vector>

#include <boost/property_tree/xml_parser.hpp>
#include <QFile>
#include <QStringDecoder>

#include "util/XmlNesting.h"

namespace {
// Far deeper than any file of the launcher, far shallower than the reader's recursion
// could go on a thread's stack.
constexpr int kMaxNesting = 256;
} // namespace

namespace {

// The dependency's XML reader (no option flags: comments kept, text as written), fed from a
// buffer of the document's exact size: its stream interface would copy the text once more,
// into a vector that grows by doubling. The buffer is parsed in place.
void ParseWide(std::vector<wchar_t>& text, boost::property_tree::wptree& tree)
{
    namespace rapidxml = boost::property_tree::detail::rapidxml;
    text.push_back(0);
    rapidxml::xml_document<wchar_t> doc;
    doc.parse<rapidxml::parse_comment_nodes>(text.data());
    boost::property_tree::wptree parsed;
    for (rapidxml::xml_node<wchar_t>* child = doc.first_node(); child; child = child->next_sibling())
        boost::property_tree::xml_parser::read_xml_node(child, parsed, 0);
    tree.swap(parsed);
}

// Parses the document, letting go of each copy of its text as soon as the next one is
// made: a large file is held at most twice over (as UTF-16 and as wide text) and only
// once while the tree grows.
bool ParseXml(QByteArray utf8, boost::property_tree::wptree& tree)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    utf8 = QByteArray();
    if (decoder.hasError())
        return false;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // a byte-order mark is not part of the document
    if (XmlNestingDepth(text, kMaxNesting) > kMaxNesting)
        return false;
    std::vector<wchar_t> wide(static_cast<std::size_t>(text.size()) + 1);
    wide.resize(static_cast<std::size_t>(text.toWCharArray(wide.data())));
    text = QString();
    try {
        ParseWide(wide, tree);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool ReadXmlText(const QByteArray& utf8, boost::property_tree::wptree& tree) { return ParseXml(utf8, tree); }

bool ReadXmlFile(const QString& path, boost::property_tree::wptree& tree, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (maxBytes >= 0 && file.size() > maxBytes)
        return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || (maxBytes >= 0 && bytes.size() > maxBytes))
        return false;
    file.close();
    return ParseXml(std::move(bytes), tree);
}
