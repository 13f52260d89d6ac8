/*
 * Pins how nesting depth is counted on raw XML text, including malformed text, and that
 * ReadXmlText accepts 256 levels but refuses 257.
 */
#include <gtest/gtest.h>

#include "util/XmlFile.h"
#include "util/XmlNesting.h"

TEST(XmlNestingDepth, CountsOpenElementsAsTheReaderSeesThem)
{
    // Depth is the deepest level reached, not the final one. Stray end tags never take it below
    // zero, so two of them before b and c still give 2.
    const struct {
        const char* text;
        int depth;
    } cases[] = {
        {"<a><b><c/></b></a>", 2},
        {"<a></a><a><b></b></a>", 2},
        {R"(<a x='/>' y="<b><b>"><b></b></a>)", 2},
        {"<r><!-- <a><a><a> --></r>", 1},
        {"<r><![CDATA[<a><a>]]></r>", 1},
        {"<?xml version='1.0' encoding='GBK'?><!DOCTYPE r><r/>", 0},
        {"</a></a><b><c>", 2},
        {"<a></x><b>", 1},
        {"<a", 1},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlNestingDepth(QString::fromUtf8(c.text), 100), c.depth) << c.text;
}

TEST(ReadXmlText, RefusesNestingTooDeepForTheReader)
{
    // Every start tag gets its end tag, so depth alone can cause a refusal.
    const auto nested = [](int levels) {
        return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
    };
    boost::property_tree::wptree tree;
    EXPECT_TRUE(ReadXmlText(nested(256), tree));
    EXPECT_FALSE(ReadXmlText(nested(257), tree));
    // Deep enough to overflow the stack if it were parsed.
    EXPECT_FALSE(ReadXmlText(nested(1000000), tree));
}
