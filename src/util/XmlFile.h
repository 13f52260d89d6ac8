#pragma once
// Reading the launcher's XML files: the bytes are decoded as UTF-8 whatever the document
// declares and parsed into a wide property tree with no options (no trimming; comments
// kept as <xmlcomment> nodes, attributes under <xmlattr>).

#include <string>

#include <boost/property_tree/ptree.hpp>
#include <QString>

// False when the file cannot be read, is not valid UTF-8, is not well-formed XML or nests
// elements more than 256 deep; also when it is longer than maxBytes, if that is given.
bool ReadXmlFile(const QString& path, boost::property_tree::wptree& tree, qint64 maxBytes = -1);
// The same for a document already in memory.
bool ReadXmlText(const QByteArray& utf8, boost::property_tree::wptree& tree);

inline QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }
inline std::wstring ToWide(const QString& text) { return text.toStdWString(); }
