#pragma once
// The servers an update run fetches from, and how each has served so far. A file may have
// several addresses (its listed one and the same path under each mirror); the pool says
// which one its next attempt goes to, and learns from every attempt's outcome. What it
// learns holds for the rest of the run, for every later file, and is shared by both
// workers. A server is known by its scheme, host and port.
//
// Order of a file's addresses: servers in good health that have not served yet come
// first (each is measured early; one that another attempt is trying right now after
// those that no one is), then those that served, fastest first; then those that
// failed once since they last served; at the back, in the listed order, those that failed
// twice or served wrong bytes once. Ties keep the listed order. No server is ever trusted
// for its bytes: the digests decide; the pool only decides where to ask.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

class MirrorPool {
public:
    // The attempts of one file: six, or one per address when it has more than six.
    static constexpr int kAttempts = 6;
    static int AttemptsFor(int addresses) { return addresses > kAttempts ? addresses : kAttempts; }

    // "scheme://host:port" of an address, the port always named; empty when the address
    // cannot be split.
    static QString ServerOf(const QString& address);

    // The addresses' indexes in the order above. connected: the server the asking worker's
    // connection is open to; among those that served it counts as twice as fast as it
    // was, so a worker stays on its connection unless another server is clearly faster.
    std::vector<int> Order(const QStringList& addresses, const QString& connected = {}) const;
    // The address a file's next attempt goes to: the first in Order among those the file
    // has tried the fewest times (tries[i]: the attempts made at addresses[i]).
    int Next(const QStringList& addresses, const std::vector<int>& tries, const QString& connected = {}) const;

    // Outcomes of attempts. Served: a whole file came, `bytes` of it in `took`; the
    // server's failures are forgiven (not a demotion). Failed: refused, broken, silent or
    // too slow by the low-speed rule. WrongBytes: what it sent did not match the digests.
    // Slower: the attempt was given up because the server sent far slower than the fastest
    // (FarSlower); its rate is recorded, which ranks it lower, and it is no failure.
    void Served(const QString& address, std::int64_t bytes, std::chrono::microseconds took);
    void Failed(const QString& address);
    void WrongBytes(const QString& address);
    void Slower(const QString& address, std::int64_t bytes, std::chrono::microseconds took);

    // While an attempt at addresses[current] runs, with `bytes` received in `took`: true
    // once it has run at least kPaceGrace and another of the file's servers, in good
    // health, has served at least kPaceFactor times as fast as this attempt goes (so a
    // file does not stay on a crawling server while another could bring it).
    static constexpr std::chrono::seconds kPaceGrace{2};
    static constexpr double kPaceFactor = 8.0;
    bool FarSlower(const QStringList& addresses, int current, std::int64_t bytes,
                   std::chrono::microseconds took) const;
    // While an attempt at addresses[current] has brought no byte for `took`: true once that
    // is kPaceGrace and another of the file's servers, in good health, has served (a server
    // that accepts and does not answer holds a file that long, not for the idle limit).
    bool NoAnswer(const QStringList& addresses, int current, std::chrono::microseconds took) const;

    // An attempt at the address begins / has ended, whatever its outcome.
    void Begin(const QString& address);
    void End(const QString& address);

private:
    struct Health {
        int failures = 0;     // since it last served a whole file
        int running = 0;      // attempts at it under way
        bool demoted = false; // failed twice or served wrong bytes: at the back for the run
        double bytes = 0;     // what it served, older samples weighing less
        double seconds = 0;
        bool measured() const { return seconds > 0; }
        double rate() const { return measured() ? bytes / seconds : 0; }
    };
    void Sample(Health& h, std::int64_t bytes, std::chrono::microseconds took);
    // Under the lock: the best rate of the file's other servers that served and are in
    // good health; -1 when none has.
    double BestOtherRate(const QStringList& addresses, int current) const;
    // The tier of a server: 0 fresh, 1 served, 2 failed once, 3 demoted.
    static int Tier(const Health& h);

    mutable std::mutex m_lock;
    std::map<QString, Health> m_servers;
};
