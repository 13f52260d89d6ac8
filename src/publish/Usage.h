#pragma once
// The publishing tool's usage text.

#include <cstdio>

#include <QString>

void PrintUsage(std::FILE* to);

// Prints the usage text to stderr (with an error line first when given) and gives kExitUsage.
int UsageError(const QString& error);
