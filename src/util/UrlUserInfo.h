#pragma once
// Where the user information lies in an address, as downloads and the trace's masking
// both split it.

#include <QStringView>

// Where the user information lies in the text after an address's "://": the authority
// runs to the first "/", "?" or "#"; the user information is what precedes the
// authority's last "@", and its user name ends at the first ":" in it.
struct UrlUserInfo {
    qsizetype authorityEnd = 0;
    qsizetype at = -1;    // the "@" after the user information; -1 when there is none
    qsizetype colon = -1; // the ":" before the password; -1 when there is none
};
UrlUserInfo SplitUrlUserInfo(QStringView afterScheme);
