/*
 * Gives offsets into the text passed in; the authority is cut off first, so an "@" in a path or
 * query is not taken for the login's.
 */
#include "util/UrlUserInfo.h"

UrlUserInfo SplitUrlUserInfo(QStringView afterScheme)
{
    UrlUserInfo split;
    split.authorityEnd = afterScheme.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = afterScheme.indexOf(stop);
        if (at >= 0 && at < split.authorityEnd)
            split.authorityEnd = at;
    }
    split.at = afterScheme.left(split.authorityEnd).lastIndexOf(u'@');
    if (split.at >= 0)
        split.colon = afterScheme.left(split.at).indexOf(u':');
    return split;
}
