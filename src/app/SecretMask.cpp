#include "app/SecretMask.h"

#include <algorithm>
#include <string_view>

#include "util/UrlUserInfo.h"

namespace {

const QString kMask = QStringLiteral("***");

constexpr std::u16string_view kSecretWords[] = {
    u"password", u"passwd", u"pwd",    u"sign",  u"signature",     u"sig",    u"token",       u"ticket",
    u"session",  u"secret", u"key",    u"auth",  u"authorization", u"cookie", u"cookies",     u"pin",
    u"credential", u"credentials",
};

// Names whose value, written as a header line ("Cookie: a=1; b=2", "Authorization: Bearer
// t"), runs to the end of the line: separators inside it belong to the secret.
constexpr std::u16string_view kLineValueWords[] = {u"authorization", u"cookie"};

bool ContainsWord(QStringView name, QStringView w)
{
    for (qsizetype at = name.indexOf(w, 0, Qt::CaseInsensitive); at >= 0; at = name.indexOf(w, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + w.size();
        if (after == name.size() || !name[after].isLower())
            return true;
    }
    return false;
}

// A key is secret when a secret word occurs in it, in any letter case, and does not go on
// as a longer lower-case word ("Keyboard", "Author", "Ping" are not secrets; "SignKey",
// "access_token", "PASSWORD", "Signature", "X-Auth" are).
bool IsSecretName(QStringView name)
{
    for (const std::u16string_view word : kSecretWords) {
        if (ContainsWord(name, QStringView(word.data(), static_cast<qsizetype>(word.size()))))
            return true;
    }
    return false;
}

bool IsLineValueName(QStringView name)
{
    for (const std::u16string_view word : kLineValueWords) {
        if (ContainsWord(name, QStringView(word.data(), static_cast<qsizetype>(word.size()))))
            return true;
    }
    return false;
}

bool IsKeyChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'; }

bool IsLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

qsizetype LineEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && !IsLineEnd(text[from]))
        ++from;
    return from;
}

// Where a value that is not quoted ends: at a separator of pairs, lists, queries or
// fragments, a quote, an escaped quote, or the end of the line. Blanks belong to it.
qsizetype PlainValueEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u';': case u',': case u'&': case u'}': case u']': case u'|': case u'#':
        case u'"': case u'\'': case u'\r': case u'\n':
            return i;
        case u'\\':
            if (i + 1 < text.size() && text[i + 1] == u'"')
                return i;
            break;
        default:
            break;
        }
    }
    return text.size();
}

// Where a value opened by `quote` at from - 1 ends: at the next quote that is not escaped
// with a backslash; at the end of the line when it is never closed (a value never runs
// on into the next line).
qsizetype QuotedValueEnd(QStringView text, qsizetype from, QChar quote)
{
    for (qsizetype i = from; i < text.size() && !IsLineEnd(text[i]); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && !IsLineEnd(text[i + 1]))
            ++i;
        else if (text[i] == quote)
            return i;
    }
    return LineEnd(text, from);
}

// The same for a value opened by an escaped quote (JSON inside a JSON string: \"value\").
// Read once unescaped, the value ends at a quote that is not escaped again there; an
// escaped backslash (\\) stands for one backslash.
qsizetype EscapedQuotedValueEnd(QStringView text, qsizetype from)
{
    bool escaped = false; // the previous character, once unescaped, was a backslash
    for (qsizetype i = from; i < text.size() && !IsLineEnd(text[i]); ++i) {
        QChar c = text[i];
        const qsizetype at = i;
        if (c == u'\\' && i + 1 < text.size() && !IsLineEnd(text[i + 1]))
            c = text[++i];
        else if (c == u'"')
            continue; // a bare quote cannot stand in a JSON string: not the end
        if (c == u'"' && !escaped)
            return at;
        escaped = c == u'\\' && !escaped;
    }
    return LineEnd(text, from);
}

// The value after the separator at `separator`: [begin, end) is what is masked; the
// quotes around it are kept.
struct ValueSpan {
    qsizetype begin;
    qsizetype end;
};

ValueSpan FindValue(QStringView text, qsizetype separator)
{
    qsizetype i = separator + 1;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\''))
        return {i + 1, QuotedValueEnd(text, i + 1, text[i])};
    if (i + 1 < text.size() && text[i] == u'\\' && text[i + 1] == u'"')
        return {i + 2, EscapedQuotedValueEnd(text, i + 2)};
    return {i, PlainValueEnd(text, i)};
}

// The key before the separator at `separator`: name characters, then perhaps a closing
// quote (escaped or not) and blanks.
QStringView KeyBefore(QStringView text, qsizetype separator)
{
    qsizetype end = separator;
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    if (end > 0 && (text[end - 1] == u'"' || text[end - 1] == u'\'')) {
        --end;
        if (end > 0 && text[end - 1] == u'\\')
            --end;
    }
    qsizetype begin = end;
    while (begin > 0 && IsKeyChar(text[begin - 1]))
        --begin;
    return text.mid(begin, end - begin);
}

QString MaskKeyValues(const QString& text)
{
    const QStringView view(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        if (view[i] != u'=' && view[i] != u':')
            continue;
        if (view[i] == u':' && view.mid(i + 1).startsWith(u"//"))
            continue; // an address's scheme
        const QStringView key = KeyBefore(view, i);
        if (key.isEmpty() || !IsSecretName(key))
            continue;
        ValueSpan value = FindValue(view, i);
        if (view[i] == u':' && IsLineValueName(key) && value.begin > i && view[value.begin - 1] != u'"' &&
            view[value.begin - 1] != u'\'')
            value.end = LineEnd(view, value.begin); // a header line's value
        if (value.end > value.begin) {
            out += view.mid(copied, value.begin - copied);
            out += kMask;
            copied = value.end;
        }
        i = std::max(i, value.end - 1);
    }
    if (copied == 0)
        return text;
    out += view.mid(copied);
    return out;
}

bool IsSchemeChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
}

// Where an address written in a text ends: at a blank, a quote, an angle bracket or a
// backslash (an escaped quote follows).
bool EndsAddress(QChar c)
{
    return c.isSpace() || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'\\';
}

QString MaskUserInfo(const QString& text)
{
    const QStringView view(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype mark = view.indexOf(u"://"); mark >= 0; mark = view.indexOf(u"://", mark + 3)) {
        if (mark == 0 || !IsSchemeChar(view[mark - 1]))
            continue;
        const qsizetype begin = mark + 3;
        qsizetype end = begin;
        while (end < view.size() && !EndsAddress(view[end]))
            ++end;
        const UrlUserInfo split = SplitUrlUserInfo(view.mid(begin, end - begin));
        if (split.at < 0)
            continue;
        const qsizetype secretBegin = begin + (split.colon < 0 ? 0 : split.colon + 1);
        const qsizetype secretEnd = begin + split.at;
        if (secretEnd > secretBegin) {
            out += view.mid(copied, secretBegin - copied);
            out += kMask;
            copied = secretEnd;
        }
    }
    if (copied == 0)
        return text;
    out += view.mid(copied);
    return out;
}

} // namespace

QString MaskSecrets(const QString& text) { return MaskKeyValues(MaskUserInfo(text)); }
