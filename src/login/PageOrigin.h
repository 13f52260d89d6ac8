#pragma once
// Which pages may talk to the launcher: those of the login page's own origin (scheme,
// host and port), as a browser draws the line between sites.

#include <QString>

// True when page has the origin of allowed. Ports count with their scheme's default
// (http 80, https 443). An empty or unparsable address, or one without a host where its
// scheme needs one, matches nothing.
bool IsSameOrigin(const QString& page, const QString& allowed);
