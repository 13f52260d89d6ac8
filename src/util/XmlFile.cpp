#include "util/XmlFile.h"

#include <sstream>

#include <boost/property_tree/xml_parser.hpp>
#include <QFile>
#include <QStringDecoder>

#include "util/XmlNesting.h"

namespace {
// Far deeper than any file of the launcher, far shallower than the reader's recursion
// could go on a thread's stack.
constexpr int kMaxNesting = 256;
} // namespace

bool ReadXmlText(const QByteArray& utf8, boost::property_tree::wptree& tree)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return false;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // a byte-order mark is not part of the document
    if (XmlNestingDepth(text, kMaxNesting) > kMaxNesting)
        return false;
    try {
        std::wistringstream in(text.toStdWString());
        boost::property_tree::wptree parsed;
        boost::property_tree::read_xml(in, parsed, 0);
        tree.swap(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadXmlFile(const QString& path, boost::property_tree::wptree& tree)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return ReadXmlText(bytes, tree);
}
