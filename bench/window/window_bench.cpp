// Runs the update window against an operator server (bench/window/run.sh serves with nginx).
//   window_bench latency LIST_URL EXE MD5   the list names resources only (the client is
//       recorded as installed: EXE with digest MD5); while the window fetches them a probe
//       thread posts to it every 2 ms. Prints the median and worst time from post to
//       handling of the probes posted while the bytes came, and the time they took.
//   window_bench bare URL SAVE SIZE MD5    the same probe and download on a bare target
//       that only counts the notices: what the machine gives any thread under that load.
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
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include "app/AppDatas.h"
#include "framework/ui/CDialogBase.h"
#include "update/DownloadManager.h"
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

// Probe latencies and the span of the progress notices, as a window thread sees them.
struct LatencyLog {
    struct Probe {
        std::int64_t postedAt;
        double latencyMs;
    };
    std::vector<Probe> probes;
    int progressNotices = 0;
    std::int64_t firstProgressAt = 0, lastProgressAt = 0;

    void OnProbe(LPARAM postedAt)
    {
        probes.push_back({postedAt, static_cast<double>(NowNs() - postedAt) / 1e6});
    }
    void OnProgress()
    {
        ++progressNotices;
        lastProgressAt = NowNs();
        firstProgressAt = firstProgressAt ? firstProgressAt : lastProgressAt;
    }
};

// The update window, watched from its own thread: probe latencies, the moments its run's
// byte count moves, the moments the list's fetch starts and the game's start is armed.
class WatchedUpdateDlg : public UpdateDlg {
public:
    using UpdateDlg::UpdateDlg;
    LatencyLog log;
    std::int64_t fetchAt = 0, startAt = 0;

    // Notes what the run has done since the last look.
    void Watch()
    {
        const std::int64_t received = Run().Progress().Received();
        if (received != m_lastReceived) {
            m_lastReceived = received;
            log.OnProgress();
        }
        if (!fetchAt && Run().GetState() != UpdateRun::State::Opening)
            fetchAt = NowNs();
        if (!startAt && Run().HasTimer(UpdateRun::TIMER_START_GAME)) {
            startAt = NowNs();
            QCoreApplication::exit(0);
        }
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PROBE) {
            log.OnProbe(lParam);
            Watch();
            return 0;
        }
        return UpdateDlg::WindowProc(message, wParam, lParam);
    }

private:
    std::int64_t m_lastReceived = 0;
};

// A target that only counts: the same notices, no window work.
class BareTarget : public CMessageTarget {
public:
    LatencyLog log;
    std::int64_t received = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override
    {
        if (message == WM_PROBE)
            log.OnProbe(lParam);
        if (message == WM_DOWNLOAD_PROGRESS) {
            received += PayloadOf<WM_DOWNLOAD_PROGRESS>(lParam)->bytes;
            log.OnProgress();
        }
        if (message == WM_DOWNLOAD_ALLDONE)
            QCoreApplication::exit(0);
        return 0;
    }
};

// Probes posted while progress notices flowed (all of them for an idle window).
void PrintLatencies(const LatencyLog& log)
{
    std::vector<double> ms;
    for (const auto& p : log.probes) {
        if (!log.firstProgressAt || (p.postedAt >= log.firstProgressAt && p.postedAt <= log.lastProgressAt))
            ms.push_back(p.latencyMs);
    }
    if (ms.empty()) {
        std::printf("no probes\n");
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("probes %zu  median %.3f ms  p99 %.3f ms  worst %.3f ms  progress seen %d times in %.2f s\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), log.progressNotices,
                static_cast<double>(log.lastProgressAt - log.firstProgressAt) / 1e9);
}

// A skin like an operator's: a background picture, two bars with pictures, a status line.
void MakeSkin(SkinConfig& skin, const QString& folder)
{
    const auto picture = [&](const QString& name, QSize size, QColor from, QColor to) {
        QImage image(size, QImage::Format_ARGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, from);
        g.setColorAt(1, to);
        p.fillRect(image.rect(), g);
        p.end();
        const QString path = folder + QLatin1Char('/') + name;
        image.save(path);
        return path;
    };
    skin.updateBackground =
        picture(QStringLiteral("update.png"), QSize(480, 270), QColor(18, 40, 78), QColor(70, 20, 60));
    const QString bg =
        picture(QStringLiteral("bar_bg.png"), QSize(40, 8), QColor(60, 60, 70), QColor(40, 40, 50));
    const QString fg =
        picture(QStringLiteral("bar_fg.png"), QSize(40, 8), QColor(250, 190, 40), QColor(240, 110, 20));
    skin.clientBar = SkinProgressBar{30, 200, 420, 12, bg, fg};
    skin.resourcesBar = SkinProgressBar{30, 222, 420, 6, bg, fg};
    skin.tips = SkinTips{30, 170, 0xFFFFFF, -14, QStringLiteral("正在检查更新, 请稍候...")};
}

// Probes the thread that only counts the notices of the same download.
int RunBare(const QString& url, const QString& savePath, std::int64_t size, const QString& md5)
{
    BareTarget target;
    DownloadManager queue(&target);
    queue.AddJob({url, savePath, size, JOB_RESOURCE, md5}); // checked as the window's job is
    std::atomic<bool> probing{true};
    std::thread probe([&] {
        while (probing) {
            target.PostMessage(WM_PROBE, 0, static_cast<LPARAM>(NowNs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    queue.Start();
    QCoreApplication::exec();
    probing = false;
    probe.join();
    queue.StopAndWait();
    PrintLatencies(target.log);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QStringLiteral("bare"))
        return RunBare(args.value(2), args.value(3), args.value(4).toLongLong(), args.value(5));
    if (mode != QStringLiteral("latency") && mode != QStringLiteral("idle") &&
        mode != QStringLiteral("client")) {
        std::fprintf(
            stderr,
            "usage: window_bench latency LIST_URL EXE MD5 | bare URL SAVE SIZE MD5 | idle | client LIST_URL\n");
        return 2;
    }
    AppDatas store;
    store.SetGameID(QStringLiteral("WindowBench"));
    store.SetExeFile(QStringLiteral("game.bin"));
    store.SetGameUpdateUrl(mode == QStringLiteral("idle") ? QString() : args.value(2));
    SkinConfig skin;
    MakeSkin(skin, QDir::tempPath());
    if (mode == QStringLiteral("latency")) {
        store.SetInstallPath(args.value(3));
        store.SetMD5(args.value(4));
        store.SetVersion(QStringLiteral("1"));
        store.WriteInstallInfo();
    }

    Host host;
    WatchedUpdateDlg dlg(&host, store, skin);
    if (mode == QStringLiteral("idle"))
        dlg.Run().KillTimer(UpdateRun::TIMER_FETCH_LIST); // nothing is fetched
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
    // Without probes, the run is watched every millisecond.
    QTimer watch;
    if (mode == QStringLiteral("client")) {
        QObject::connect(&watch, &QTimer::timeout, [&] { dlg.Watch(); });
        watch.start(1);
    }
    const int rc = app.exec();
    probing = false;
    probe.join();
    if (rc != 0)
        return rc;
    if (mode == QStringLiteral("client")) {
        AppDatas recorded;
        recorded.SetGameID(store.GetGameID());
        recorded.ReadInstallInfo();
        std::printf("client phase %.3f s, recorded %s\n",
                    static_cast<double>(dlg.startAt - dlg.fetchAt) / 1e9, qPrintable(recorded.GetMD5()));
    } else
        PrintLatencies(dlg.log);
    return 0;
}
