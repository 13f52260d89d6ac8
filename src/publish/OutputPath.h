#pragma once
// Writing a file the operator publishes (a list, its signature) at a path given on the
// command line: whole or not at all, and never through a link found there.

#include <QByteArray>
#include <QString>

// Writes bytes into a fresh file beside path and moves it over path, as the launcher
// replaces its files: a link at path is replaced itself, what it leads to stays as it was;
// a folder, pipe or device there is refused. A file replaced keeps its permissions; a new
// one is readable by all (it is to be served). False, with the reason, when nothing was
// written.
bool WriteOutputFile(const QString& path, const QByteArray& bytes, QString& error);
