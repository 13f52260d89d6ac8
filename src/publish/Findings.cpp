/*
 * Gathers problem lines, prints them in the order added and derives the exit code from whether
 * there are any; progress goes to standard error.
 */
#include "publish/Findings.h"

#include <cstdio>

#include "platform/Console.h"

void Findings::Add(const QString& file, const QString& reason) { m_lines << file + QStringLiteral(": ") + reason; }

int Findings::Print() const
{
    for (const QString& line : m_lines)
        PrintOut(line);
    return m_lines.isEmpty() ? 0 : 1;
}

namespace {
bool ErrIsTerminal()
{
    // Asked once and kept, so frequent progress calls do not repeat the query.
    static const bool terminal = platform::StandardErrorIsTerminal();
    return terminal;
}
} // namespace

void ShowProgress(qint64 n, qint64 total, const char* what)
{
    if (ErrIsTerminal())
        std::fprintf(stderr, "\r%lld/%lld %s", static_cast<long long>(n), static_cast<long long>(total), what);
}

void EndProgress()
{
    // Goes back to column one and erases the progress text there.
    if (ErrIsTerminal())
        std::fputs("\r\033[K", stderr);
}

void PrintOut(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

void PrintErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }
