/*
 * Measures element depth in one forward scan without recursion, so the depth of the text costs no
 * stack here. Each "<" is classed by the characters after it: markup that is no element is jumped
 * over whole, end tags lower the depth and start tags raise it.
 */
#include "util/XmlNesting.h"

namespace {

// Index just past the first occurrence of end at or after from; text size when absent.
qsizetype SkipPast(QStringView text, qsizetype from, QStringView end)
{
    // An unclosed construct yields the text's size, which ends the caller's loop.
    const qsizetype at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

} // namespace

int XmlNestingDepth(QStringView text, int limit)
{
    int depth = 0;
    int deepest = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        i = text.indexOf(QLatin1Char('<'), i);
        if (i < 0)
            break;
        const QStringView rest = text.mid(i);
        // The comment and CDATA tests have to precede the plain "<!" one, which would stop at the
        // first ">" inside them.
        if (rest.startsWith(u"<!--")) {
            i = SkipPast(text, i + 4, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = SkipPast(text, i + 9, u"]]>");
        } else if (rest.startsWith(u"<?")) {
            i = SkipPast(text, i + 2, u"?>");
        } else if (rest.startsWith(u"<!")) {
            i = SkipPast(text, i + 2, u">");
        } else if (rest.startsWith(u"</")) {
            // A stray end tag must not push the depth below zero, or later start tags would count
            // too low.
            if (depth > 0)
                --depth;
            i = SkipPast(text, i + 2, u">");
        } else {
            // A start tag: walk to its '>' outside quoted values; "/>" closes it at once.
            QChar quote;
            bool selfClosing = false;
            for (++i; i < n; ++i) {
                const QChar c = text[i];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    quote = c;
                } else if (c == QLatin1Char('>')) {
                    selfClosing = text[i - 1] == QLatin1Char('/');
                    ++i;
                    break;
                }
            }
            if (!selfClosing && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        }
    }
    return deepest;
}
