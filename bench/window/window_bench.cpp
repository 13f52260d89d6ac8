// Runs the update window against an operator server (bench/window/run.sh serves with nginx).
//   window_bench latency LIST_URL EXE MD5   the list names resources only (the client is
//       recorded as installed: EXE with digest MD5); while the window fetches them a probe
//       thread posts to it every 2 ms. Prints the median and worst time from post to
//       handling of the probes posted while progress notices flowed, and their number.
//   window_bench idle                       the same probe for two seconds, no download.
//   window_bench client LIST_URL            a client phase: prints the seconds from the
//       list's fetch to the start of the game (list, package download, digest check,
//       package run, install record), without the window's fixed waits before and after.
// The install record goes where XDG_CONFIG_HOME points, the list where TMPDIR points.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "app/AppDatas.h"
#include "framework/CDialogBase.h"
#include "update/DownloadMessages.h"
#include "windows/UpdateDlg.h"

namespace {

constexpr UINT WM_PROBE = 0x7F00;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends the program when the window asks to: a failed run.
class Host : public CDialogBase {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_USER + 2) {
            std::fprintf(stderr, "the update window asked to end (wParam %d): the run failed\n", int(wParam));
            QCoreApplication::exit(1);
        }
        return 0;
    }
};

// The update window, watched: probe latencies, progress notices, the moments the list's
// fetch starts and the game's start is armed.
class WatchedUpdateDlg : public UpdateDlg {
public:
    using UpdateDlg::UpdateDlg;
    struct Probe {
        std::int64_t postedAt;
        double latencyMs;
    };
    std::vector<Probe> probes;
    int progressNotices = 0;
    std::int64_t fetchAt = 0, startAt = 0, firstProgressAt = 0, lastProgressAt = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PROBE) {
            probes.push_back({lParam, static_cast<double>(NowNs() - lParam) / 1e6});
            return 0;
        }
        if (message == WM_TIMER && wParam == TIMER_FETCH_LIST)
            fetchAt = NowNs();
        if (message == WM_DOWNLOAD_PROGRESS) {
            ++progressNotices;
            lastProgressAt = NowNs();
            firstProgressAt = firstProgressAt ? firstProgressAt : lastProgressAt;
        }
        const LRESULT result = UpdateDlg::WindowProc(message, wParam, lParam);
        if (!startAt && HasTimer(TIMER_START_GAME)) {
            startAt = NowNs();
            QCoreApplication::exit(0);
        }
        return result;
    }
};

// Probes posted while progress notices flowed (all of them for an idle window).
void PrintLatencies(const WatchedUpdateDlg& dlg)
{
    std::vector<double> ms;
    for (const auto& p : dlg.probes) {
        if (!dlg.firstProgressAt || (p.postedAt >= dlg.firstProgressAt && p.postedAt <= dlg.lastProgressAt))
            ms.push_back(p.latencyMs);
    }
    if (ms.empty()) {
        std::printf("no probes\n");
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("probes %zu  median %.3f ms  p99 %.3f ms  worst %.3f ms  progress notices %d in %.2f s\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), dlg.progressNotices,
                static_cast<double>(dlg.lastProgressAt - dlg.firstProgressAt) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode != QStringLiteral("latency") && mode != QStringLiteral("idle") &&
        mode != QStringLiteral("client")) {
        std::fprintf(stderr, "usage: window_bench latency LIST_URL EXE MD5 | idle | client LIST_URL\n");
        return 2;
    }
    AppDatas store;
    store.m_strGameID = QStringLiteral("WindowBench");
    store.m_strExeFile = QStringLiteral("game.bin");
    store.m_strGameUpdateUrl = mode == QStringLiteral("idle") ? QString() : args.value(2);
    if (mode == QStringLiteral("latency")) {
        store.m_strInstallPath = args.value(3);
        store.m_strMD5 = args.value(4);
        store.m_strVersion = QStringLiteral("1");
        store.WriteInstallInfo();
    }

    Host host;
    WatchedUpdateDlg dlg(&host, store);
    if (mode == QStringLiteral("idle"))
        dlg.KillTimer(UpdateDlg::TIMER_FETCH_LIST); // nothing is fetched
    dlg.ShowUpdateWindow(); // shown from the start, as the host does: every change is painted
    std::atomic<bool> probing{mode != QStringLiteral("client")};
    std::thread probe([&] {
        while (probing) {
            dlg.PostMessage(WM_PROBE, 0, static_cast<LPARAM>(NowNs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    if (mode == QStringLiteral("idle"))
        QTimer::singleShot(2000, &app, [] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    probing = false;
    probe.join();
    if (rc != 0)
        return rc;
    if (mode == QStringLiteral("client")) {
        AppDatas recorded;
        recorded.m_strGameID = store.m_strGameID;
        recorded.ReadInstallInfo();
        std::printf("client phase %.3f s, recorded %s\n",
                    static_cast<double>(dlg.startAt - dlg.fetchAt) / 1e9, qPrintable(recorded.m_strMD5));
    } else
        PrintLatencies(dlg);
    return 0;
}
