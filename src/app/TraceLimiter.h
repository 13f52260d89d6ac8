#pragma once
// Keeps a noisy source of trace texts (the login page's console) from flooding the trace:
// at most a fixed number of its texts in any one second are traced; the others are only
// counted, and the count is traced as "<source>: suppressed <n> lines" before the next
// text that is let through, or when the limiter goes. For one thread.

#include <chrono>

#include <QString>
#include <QStringList>

class TraceLimiter {
public:
    using Clock = std::chrono::steady_clock;

    TraceLimiter(int perSecond, QString source);
    ~TraceLimiter(); // traces the count of what was suppressed last
    TraceLimiter(const TraceLimiter&) = delete;
    TraceLimiter& operator=(const TraceLimiter&) = delete;

    // Traces text now, unless this second's share is used up.
    void Trace(const QString& text);
    // The decision for a text at `now`: the texts to trace, in order (the note of the
    // texts suppressed before it, then the text itself); none when it is suppressed.
    QStringList Admit(const QString& text, Clock::time_point now);
    // The note of the texts suppressed since the last note, once; empty when none were.
    QString TakeNote();

private:
    const int m_perSecond;
    const QString m_source;
    bool m_started = false;
    Clock::time_point m_secondStart;
    int m_inSecond = 0;
    long long m_suppressed = 0;
};
