#pragma once
// The publishing tool's commands. Each takes its arguments after the command's name and
// gives the exit code: 0 all well, 1 problems (printed one a line), 2 a usage error.

#include <QStringList>

constexpr int kExitGood = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

int RunKeygen(const QStringList& args);
int RunPubkey(const QStringList& args);
int RunMake(const QStringList& args);
int RunSign(const QStringList& args);
int RunVerify(const QStringList& args);
int RunCheck(const QStringList& args);
int RunDiff(const QStringList& args);

// Prints the usage text (with an error line first when given) and gives kExitUsage.
int UsageError(const QString& error);
