/*
 * Reads one attribute through its property-tree path and converts it to QString.
 */
#include "util/XmlAttr.h"

#include "util/XmlFile.h"

QString XmlAttr(const boost::property_tree::wptree& element, const wchar_t* name)
{
    return FromWide(element.get<std::wstring>(std::wstring(L"<xmlattr>.") + name));
}
