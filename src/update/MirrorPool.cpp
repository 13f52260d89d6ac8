/*
 * Ranks the servers of a file's addresses by how they have served, and tells when a running
 * attempt should give way to another server. Outcomes and running counts go into one Health record
 * per server, shared by all addresses on it; Order, FarSlower and NoAnswer read those records
 * back. The lock is not recursive: public methods take it themselves, while Sample and
 * BestOtherRate expect it to be held.
 */
#include "update/MirrorPool.h"

#include <algorithm>
#include <numeric>

#include "update/DownloadUrl.h"

namespace {

// Each new sample weighs as much as everything before it together at this decay, so a
// server that slows down mid-run ranks lower within a few files.
constexpr double kDecay = 0.7;

} // namespace

QString MirrorPool::ServerOf(const QString& address)
{
    ParsedUrl parts;
    if (!ParseDownloadUrl(address, parts))
        return {};
    // A host with a colon is an IPv6 address and needs brackets to keep it apart from the port.
    // Other hosts are lowercased so that spellings differing in case share one record.
    const QString host = parts.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + parts.host + QLatin1Char(']')
                                                               : parts.host.toLower();
    return (parts.secure ? QStringLiteral("https://") : QStringLiteral("http://")) + host + QLatin1Char(':') +
           QString::number(parts.port);
}

int MirrorPool::Tier(const Health& h)
{
    // Tested first because Served clears failures but not demoted: a demoted server that serves
    // well later still stays last.
    if (h.demoted)
        return 3;
    if (h.failures > 0)
        return 2;
    return h.measured() ? 1 : 0;
}

std::vector<int> MirrorPool::Order(const QStringList& addresses, const QString& connected) const
{
    struct Rank {
        int tier;
        double rate;
        int running;
    };
    std::vector<Rank> ranks;
    ranks.reserve(static_cast<std::size_t>(addresses.size()));
    {
        // The ranks are copied under the lock and sorted after it is released, so the other
        // worker's updates cannot change the comparison halfway through a sort.
        std::lock_guard lock(m_lock);
        for (const QString& address : addresses) {
            const auto found = m_servers.find(ServerOf(address));
            // An unknown server ranks as fresh, without a record being added for it.
            const Health h = found == m_servers.end() ? Health{} : found->second;
            // Demoted servers keep the listed order among themselves.
            const double bonus = !connected.isEmpty() && ServerOf(address) == connected ? 2.0 : 1.0;
            // A connected server measured at 600 KB/s counts as 1200: it stays ahead of one at
            // 1000 but gives way to one at 1300.
            ranks.push_back({Tier(h), h.demoted ? 0.0 : h.rate() * bonus, h.running});
        }
    }
    std::vector<int> order(ranks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&ranks](int a, int b) {
        if (ranks[a].tier != ranks[b].tier)
            return ranks[a].tier < ranks[b].tier;
        // New servers are tried side by side rather than both workers waiting on one.
        if (ranks[a].tier == 0 && (ranks[a].running > 0) != (ranks[b].running > 0))
            return ranks[a].running == 0;
        // Fresh and demoted servers all have rate 0 here, so the stable sort leaves them in the
        // listed order.
        return ranks[a].rate > ranks[b].rate;
    });
    return order;
}

int MirrorPool::Next(const QStringList& addresses, const std::vector<int>& tries, const QString& connected) const
{
    // Also covers an empty list, for which order.front() below would be invalid.
    if (addresses.size() <= 1)
        return 0;
    const std::vector<int> order = Order(addresses, connected);
    const auto triesOf = [&tries](int i) { return i < static_cast<int>(tries.size()) ? tries[i] : 0; };
    int best = order.front();
    for (int i : order) {
        // Strictly fewer, so among equal tries the earlier in Order wins. With order 0, 2, 1 and
        // tries 1, 0, 0 the result is 2.
        if (triesOf(i) < triesOf(best))
            best = i;
    }
    return best;
}

void MirrorPool::Sample(Health& h, std::int64_t bytes, std::chrono::microseconds took)
{
    // A sample of no measurable time still counts, as a very fast one.
    const double seconds = std::max<double>(static_cast<double>(took.count()), 1.0) / 1e6;
    // Both sums decay alike, so their quotient is a weighted mean rate. 1000 bytes in 1 s followed
    // by 100 bytes in 1 s gives 800 / 1.7, about 470 bytes per second; another 100 in 1 s brings
    // it to about 301.
    h.bytes = h.bytes * kDecay + static_cast<double>(std::max<std::int64_t>(bytes, 0));
    h.seconds = h.seconds * kDecay + seconds;
}

void MirrorPool::Served(const QString& address, std::int64_t bytes, std::chrono::microseconds took)
{
    std::lock_guard lock(m_lock);
    Health& h = m_servers[ServerOf(address)];
    h.failures = 0;
    Sample(h, bytes, took);
}

void MirrorPool::Failed(const QString& address)
{
    std::lock_guard lock(m_lock);
    Health& h = m_servers[ServerOf(address)];
    // Served sets the count back to 0, so only two failures with no whole file between them
    // demote.
    if (++h.failures >= 2)
        h.demoted = true;
}

void MirrorPool::WrongBytes(const QString& address)
{
    std::lock_guard lock(m_lock);
    m_servers[ServerOf(address)].demoted = true;
}

void MirrorPool::Slower(const QString& address, std::int64_t bytes, std::chrono::microseconds took)
{
    std::lock_guard lock(m_lock);
    // failures is left as it is: a server that failed once stays in that tier until it serves a
    // whole file.
    Sample(m_servers[ServerOf(address)], bytes, took);
}

bool MirrorPool::FarSlower(const QStringList& addresses, int current, std::int64_t bytes,
                           std::chrono::microseconds took) const
{
    if (took < kPaceGrace || current < 0 || current >= addresses.size())
        return false;
    // The grace check above also keeps took from being zero here. 100000 bytes in 2 s is 50000 per
    // second, so another server must have reached 400000.
    const double rate = static_cast<double>(std::max<std::int64_t>(bytes, 0)) * 1e6 / static_cast<double>(took.count());
    std::lock_guard lock(m_lock);
    const double best = BestOtherRate(addresses, current);
    return best >= 0 && best >= rate * kPaceFactor;
}

bool MirrorPool::NoAnswer(const QStringList& addresses, int current, std::chrono::microseconds took) const
{
    if (took < kPaceGrace || current < 0 || current >= addresses.size())
        return false;
    std::lock_guard lock(m_lock);
    return BestOtherRate(addresses, current) >= 0;
}

double MirrorPool::BestOtherRate(const QStringList& addresses, int current) const
{
    const QString server = ServerOf(addresses[current]);
    double best = -1;
    for (const QString& address : addresses) {
        const QString other = ServerOf(address);
        const auto found = m_servers.find(other);
        // Servers are compared, not addresses, so a second address on the same server is no
        // alternative. Tier 1 leaves out those not yet measured and those with a failure since
        // they last served.
        if (other != server && found != m_servers.end() && Tier(found->second) == 1)
            best = std::max(best, found->second.rate());
    }
    return best;
}

void MirrorPool::Begin(const QString& address)
{
    std::lock_guard lock(m_lock);
    ++m_servers[ServerOf(address)].running;
}

void MirrorPool::End(const QString& address)
{
    std::lock_guard lock(m_lock);
    Health& h = m_servers[ServerOf(address)];
    h.running = std::max(h.running - 1, 0);
}
