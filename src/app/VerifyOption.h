#pragma once
// The one argument the launcher acts on: "--verify" asks for every game file to be
// checked against the update list, whatever the digest record remembers.

#include <QStringList>

// True when one of the arguments (the program's name not among them) is "--verify".
bool AsksToVerify(const QStringList& arguments);
