/*
 * Decides how long a download waits before its next attempt. Next gives a short fixed pause for
 * failures that waiting is not expected to cure and a growing, randomly spread one for passing
 * failures, counted in m_passing; AfterProgress starts that growth over, and ParseRetryAfter turns
 * the server's header into the seconds Next takes.
 */
#include "update/RetryPacing.h"

#include <algorithm>
#include <optional>
#include <random>

namespace {

constexpr std::int64_t kShortPauseMs = 100;
constexpr std::int64_t kFirstPauseMs = 500;
constexpr std::int64_t kLongestPauseMs = 8000;
constexpr std::int64_t kLongestRetryAfterMs = 30000;
constexpr double kSpread = 0.2;

} // namespace

RetryPacing::RetryPacing(Random random) : m_random(std::move(random))
{
    if (!m_random) {
        // Seeded at the first pause: most downloads never pause, and seeding asks the system.
        auto engine = std::make_shared<std::optional<std::mt19937>>();
        // The engine sits behind a shared pointer, so copies of this function draw from one
        // sequence.
        m_random = [engine] {
            if (!*engine)
                engine->emplace(std::random_device{}());
            return std::uniform_real_distribution<double>(0.0, 1.0)(**engine);
        };
    }
}

bool RetryPacing::MayPass(int status, bool transportFailed)
{
    return transportFailed || status == 0 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::chrono::milliseconds RetryPacing::Next(int status, bool transportFailed,
                                            std::optional<std::int64_t> retryAfterSeconds)
{
    if (!MayPass(status, transportFailed))
        return std::chrono::milliseconds(kShortPauseMs);
    const int doublings = std::min(m_passing++, 4); // 0.5, 1, 2, 4, 8 s
    const std::int64_t base = std::min(kFirstPauseMs << doublings, kLongestPauseMs);
    // Spreads the pause over 80 to 120 % of base, 1600 to 2400 ms for 2000, so that clients
    // failing together do not all return together.
    const double factor = 1.0 - kSpread + 2.0 * kSpread * std::clamp(m_random(), 0.0, 1.0);
    std::int64_t pause = static_cast<std::int64_t>(static_cast<double>(base) * factor);
    // The server's wish can only lengthen the pause; it is capped at 30 s before the
    // multiplication, which keeps a huge number from overflowing.
    if (retryAfterSeconds && *retryAfterSeconds > 0)
        pause = std::max(pause, std::min(*retryAfterSeconds, kLongestRetryAfterMs / 1000) * 1000);
    return std::chrono::milliseconds(pause);
}

std::chrono::milliseconds RetryPacing::AfterProgress()
{
    m_passing = 0;
    const double share = std::clamp(m_random(), 0.0, 1.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(share * static_cast<double>(kShortPauseMs)));
}

std::optional<std::int64_t> ParseRetryAfter(const QString& text, const QDateTime& nowUtc)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool number = true;
    for (QChar c : value)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (number) {
        bool ok = false;
        // Twelve digits fit 64 bits, so a longer number is cut rather than refused; Next caps it
        // anyway.
        const qlonglong seconds = value.left(12).toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(seconds) : std::nullopt;
    }
    // An HTTP date ends in "GMT", which the RFC 2822 reading takes as an offset.
    QString date = value;
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(3) + QStringLiteral("+0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return std::nullopt;
    // A date already past gives 0, which Next treats as no wish.
    return std::max<std::int64_t>(0, nowUtc.secsTo(at));
}
