#pragma once

#include <QString>
#include <QStringList>

// The native path separator ('\' on Windows, '/' elsewhere).
QChar NativeSeparator();

// The path with every separator of the other platform ('/' on Windows, '\' elsewhere)
// turned into the native one.
QString ToNativeSeparators(const QString& path);

// The folder part of a path: everything before its last native separator; the empty text
// when it has none.
QString FolderOf(const QString& path);

// True when a piece of the path between separators ('/' or '\', whatever the platform)
// is "..": the path climbs out of the folder it names.
bool HasParentStep(QStringView path);

// Joins path parts with exactly one native separator between them. Empty parts are
// skipped; one separator is trimmed from each end of a part, except that the first part
// keeps a leading one (a POSIX absolute path). A separator follows every part but the last
// element of the list, and that one too when trailingSeparator is set; so an empty last
// element leaves the result ending in a separator.
QString JoinPath(const QStringList& parts, bool trailingSeparator = false);

// The part of an address or list entry after its last '/' (the whole text without one).
QString BaseName(const QString& text);
