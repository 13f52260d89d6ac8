#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "util/ColorRef.h"
#include "util/JoinPath.h"
#include "util/SplitString.h"

TEST(SplitString, KeepsEmptyTokensAndBlanks)
{
    struct Case {
        const char* text;
        const char* seps;
        QStringList tokens;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a,", ",", {"a", ""}},
        {"a;b,c", ",;", {"a", "b", "c"}},
        {" a , b ", ",", {" a ", " b "}},
        {"A,a", "a", {"A,", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(QString::fromUtf8(c.text), QString::fromUtf8(c.seps)), c.tokens) << c.text;
}

TEST(ParseColorRef, PacksLowBytesRedFirst)
{
    EXPECT_EQ(ParseColorRef(QStringLiteral("16,32,64"), QStringLiteral(",")), 0x402010u);
    EXPECT_EQ(ParseColorRef(QStringLiteral("256,0,0"), QStringLiteral(",")), 0u);
    EXPECT_EQ(ParseColorRef(QStringLiteral("-1,0,+2"), QStringLiteral(",")), 0x0200FFu);
    EXPECT_EQ(ParseColorRef(QStringLiteral("1,2,3,junk"), QStringLiteral(",")), 0x030201u);
}

TEST(ParseColorRef, RejectsWhatDoesNotConvert)
{
    for (const char* bad : {"1,2", "", "1, 2,3", "1,2,x", "1,2,3px", "1,,3", "99999999999,0,0"})
        EXPECT_THROW(ParseColorRef(QString::fromUtf8(bad), QStringLiteral(",")), boost::bad_lexical_cast) << bad;
}

TEST(JoinPath, OneSeparatorBetweenParts)
{
    struct Case {
        QStringList parts;
        bool trailing;
        const char* expected;
    } cases[] = {
        {{"/Games/", "/data/", "x.xml"}, false, "/Games/data/x.xml"},
        {{"/Games/", "/data/", "x.xml"}, true, "/Games/data/x.xml/"},
        {{"/Games", "", "x.xml"}, false, "/Games/x.xml"},
        {{"/Games", "x", ""}, false, "/Games/x/"},
        {{}, false, ""},
        {{"", ""}, true, ""},
        {{"/", "home"}, false, "/home"},
        {{"a", "//b//", "c"}, false, "a//b//c"},
        {{"a", "/", "c"}, false, "a//c"},
        {{"/L"}, true, "/L/"},
        {{"rel", "x"}, false, "rel/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.parts, c.trailing), QString::fromUtf8(c.expected)) << c.parts.join(QLatin1Char('|')).toStdString();
}
