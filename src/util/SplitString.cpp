/*
 * Splits text through Boost on UTF-16 strings; each character of separators is a separator by
 * itself.
 */
#include "util/SplitString.h"

#include <string>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

QStringList SplitString(const QString& text, const QString& separators)
{
    const std::u16string input = text.toStdU16String();
    const std::u16string seps = separators.toStdU16String();
    std::vector<std::u16string> tokens;
    // With compression off, empty tokens keep their place: "a,,b" split at "," gives "a", "" and
    // "b", and an empty text gives one empty token.
    boost::algorithm::split(tokens, input, boost::algorithm::is_any_of(seps),
                            boost::algorithm::token_compress_off);
    QStringList out;
    out.reserve(static_cast<qsizetype>(tokens.size()));
    for (const auto& t : tokens)
        out.push_back(QString::fromStdU16String(t));
    return out;
}
