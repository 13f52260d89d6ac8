#pragma once
// Required attributes of an element of a wide property tree, taken exactly as written.
// Both throw (a std::exception) when the attribute is missing or does not convert.

#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>
#include <QString>

QString XmlAttr(const boost::property_tree::wptree& element, const wchar_t* name);

// Decimal digits with an optional sign and nothing else, within the range of T.
template <typename T>
T XmlAttrNumber(const boost::property_tree::wptree& element, const wchar_t* name)
{
    return boost::lexical_cast<T>(element.get<std::wstring>(std::wstring(L"<xmlattr>.") + name));
}
