/*
 * Turns separated decimal text into a packed colour, with the splitting left to SplitString.
 */
#include "util/ColorRef.h"

#include <string>

#include <boost/lexical_cast.hpp>

#include "util/SplitString.h"

COLORREF ParseColorRef(const QString& text, const QString& separators)
{
    const QStringList tokens = SplitString(text, separators);
    // Empty tokens count here, so "1,,3" passes this test and throws in lexical_cast instead.
    if (tokens.size() < 3)
        throw boost::bad_lexical_cast(typeid(std::wstring), typeid(std::int32_t));
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = boost::lexical_cast<std::int32_t>(tokens[i].toStdWString());
    return MakeColorRef(rgb[0], rgb[1], rgb[2]);
}
