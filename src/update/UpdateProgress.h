#pragma once
// The numbers the update window shows for a running download phase: the bytes counted,
// the client bar's percent, and once a second the speed and remaining-time text.

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "update/TransferRate.h"

class UpdateProgress {
public:
    // Milliseconds on a clock that never goes back; the steady clock unless a test gives one.
    using Clock = std::function<std::int64_t()>;
    explicit UpdateProgress(Clock clock = {});

    // A phase of kind 2 (client) or 3 (resources) starts; total is the sum of its listed sizes.
    void BeginPhase(int kind, std::int64_t total);

    // A progress notice for a job of jobKind that adds bytes to the count, of which network
    // came over the network (the speed counts only those), and changes by `again` the bytes
    // that must come again before counts rise (a file that started over): what is left is
    // the total less the count plus those. Gives the client bar's new percent: the job's
    // own for the client package, the phase's share for resources; nothing for other kinds.
    std::optional<int> OnProgress(int jobKind, int jobPercent, std::int64_t bytes, std::int64_t network,
                                  std::int64_t again);
    // The same for bytes that all came over the network, with nothing to come again.
    std::optional<int> OnProgress(int jobKind, int jobPercent, std::int64_t bytes)
    {
        return OnProgress(jobKind, jobPercent, bytes, bytes, 0);
    }

    // The once-a-second status text: the speed averaged over the last seconds, the
    // remaining time from it; no remaining time while nothing arrives or once the run has
    // failed (the box is up; what still arrives is not the update going on).
    QString SpeedTick(bool failed);

    int Kind() const { return m_nKind; }
    int Progress() const { return m_nProgress; }
    std::int64_t Total() const { return m_nTotal; }
    std::int64_t Received() const { return m_nReceived; }

private:
    Clock m_clock;
    TransferRate m_rate;
    int m_nKind = 0;
    std::int64_t m_nTotal = 0;
    std::int64_t m_nReceived = 0;
    std::int64_t m_again = 0; // bytes to come again before the count rises
    int m_nProgress = 0;
};

// The percent of a resource phase: received / total x 100, cut toward zero; 0 while the
// listed sizes add up to nothing.
int ResourcePercent(std::int64_t received, std::int64_t total);

// "%d分%d秒" for the bytes still to come at speedKb kilobytes a second; 0分0秒 when the
// speed is 0 or the quotient is negative.
QString RemainingTimeText(std::int64_t leftBytes, std::int64_t speedKb);

// The status line: the phase's head text, the speed and the remaining time.
QString SpeedStatusText(int kind, std::int64_t speedKb, const QString& timeText);

// The status line while the game's files are checked: the bytes hashed per second and
// the time left, in the download line's form.
QString CheckStatusText(std::int64_t speedKb, const QString& timeText);
