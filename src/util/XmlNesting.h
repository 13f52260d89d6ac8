#pragma once

#include <QStringView>

// The deepest element nesting in an XML text, counted the way the XML reader walks it
// (comments, CDATA, processing instructions and declarations skipped, quoted attribute
// values honoured). The reader recurses once per level, so a document nested deeper than
// its stack allows must be refused before it is parsed. Stops counting once limit is
// exceeded and then returns a value above limit. Never under-counts a document the
// reader accepts.
int XmlNestingDepth(QStringView text, int limit);
