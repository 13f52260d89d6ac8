/*
 * Keeps the running counts of one download phase and turns them into a percent and a status text.
 * BeginPhase clears the counts, OnProgress adds each notice to them, and SpeedTick reads them; all
 * three take the time from the same clock, so the rate sees one timeline. The free functions hold
 * no state, which lets the file check use them for its own line.
 */
#include "update/UpdateProgress.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <boost/lexical_cast.hpp>

#include <QCoreApplication>

#include "update/DownloadTask.h"

namespace {

// A double cut toward zero into an int, kept inside the int's range.
int ClampToInt(double value)
{
    // Written as a negation so that NaN, for which every ordering comparison is false, also lands
    // here. Casting an out-of-range double to int would be undefined.
    if (!(value > std::numeric_limits<int>::min()))
        return std::isnan(value) ? 0 : std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace

UpdateProgress::UpdateProgress(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
}

void UpdateProgress::BeginPhase(int kind, std::int64_t total)
{
    // m_nProgress is not cleared: Progress() keeps the previous percent until the next notice.
    m_nKind = kind;
    m_nTotal = total;
    m_nReceived = 0;
    m_again = 0;
    m_rate.Reset(m_clock());
}

std::optional<int> UpdateProgress::OnProgress(int jobKind, int jobPercent, std::int64_t bytes,
                                              std::int64_t network, std::int64_t again)
{
    // Other jobs, such as the list itself, must not enter the phase's counts or its speed.
    if (jobKind != JOB_CLIENT && jobKind != JOB_RESOURCE)
        return std::nullopt;
    // Counted for the client too, although its percent comes from the job, because the remaining
    // time needs it.
    m_nReceived += bytes;
    m_again += again;
    m_rate.Add(m_clock(), network);
    m_nProgress = jobKind == JOB_CLIENT ? jobPercent : ResourcePercent(m_nReceived, m_nTotal);
    return m_nProgress;
}

QString UpdateProgress::SpeedTick(bool failed)
{
    // Whole kilobytes: 1023 bytes a second gives 0, and so no remaining time.
    const std::int64_t speed = m_rate.BytesPerSecond(m_clock()) / 1024;
    // Without a speed, or once the run has failed, there is no remaining time to tell.
    const bool timeKnown = speed > 0 && !failed;
    // With 1000 in total, 600 received and 200 to come again, 600 are left.
    return SpeedStatusText(m_nKind, speed,
                           timeKnown ? RemainingTimeText(m_nTotal - m_nReceived + m_again, speed) : QString());
}

int ResourcePercent(std::int64_t received, std::int64_t total)
{
    if (total == 0)
        return 0;
    // 1 of 3 gives 33. There is no cap at 100: more received than listed gives more.
    return ClampToInt(static_cast<double>(received) / static_cast<double>(total) * 100.0);
}

QString RemainingTimeText(std::int64_t leftBytes, std::int64_t speedKb)
{
    const std::int64_t left = leftBytes / 1024;
    // Divided as floats, a speed of 0 gives infinity or NaN instead of an integer division by
    // zero; the test below then leaves 0 seconds.
    const float quotient = static_cast<float>(left) / static_cast<float>(speedKb);
    std::int64_t seconds = 0;
    if (std::isfinite(quotient) && quotient >= 0)
        seconds = quotient < 1e15f ? static_cast<std::int64_t>(quotient) : static_cast<std::int64_t>(1e15);
    // 10240 KB at 100 KB a second is 102 seconds, shown as 1 and 42. Minutes run past 59.
    return QCoreApplication::translate("UpdateProgress", "%1分%2秒").arg(seconds / 60).arg(seconds % 60);
}

QString SpeedStatusText(int kind, std::int64_t speedKb, const QString& timeText)
{
    const QString head = kind == JOB_CLIENT
                             ? QCoreApplication::translate("UpdateProgress", "正在下载微端, 请稍后!")
                             : QCoreApplication::translate("UpdateProgress", "正在更新资源, 请稍后!");
    const QString speed = QString::fromStdString(boost::lexical_cast<std::string>(speedKb));
    // One arg call with three texts fills all places in a single pass, so a percent sign inside a
    // text is not taken for a place.
    return QCoreApplication::translate("UpdateProgress", "%1    当前下载速度: %2kb/s,     剩余下载时间: %3")
        .arg(head, speed, timeText);
}

QString CheckStatusText(std::int64_t speedKb, const QString& timeText)
{
    const QString speed = QString::fromStdString(boost::lexical_cast<std::string>(speedKb));
    const QString head = QCoreApplication::translate("UpdateProgress", "正在校验游戏文件, 请稍后!");
    return QCoreApplication::translate("UpdateProgress", "%1    当前校验速度: %2kb/s,     剩余校验时间: %3")
        .arg(head, speed, timeText);
}
