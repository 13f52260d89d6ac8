#pragma once
// What a command of the publishing tool found: one line per problem, naming the file and
// the reason, written to standard output in a fixed order; progress on a terminal only.

#include <QString>
#include <QStringList>

class Findings {
public:
    void Add(const QString& file, const QString& reason);
    bool Empty() const { return m_lines.isEmpty(); }
    int Count() const { return int(m_lines.size()); }
    // Writes the lines and gives the exit code: 0 without findings, 1 with.
    int Print() const;

private:
    QStringList m_lines;
};

// "n/total what" on standard error, rewritten in place, only when it is a terminal.
void ShowProgress(qint64 n, qint64 total, const char* what);
void EndProgress();

// A line to standard output / standard error.
void PrintOut(const QString& line);
void PrintErr(const QString& line);
