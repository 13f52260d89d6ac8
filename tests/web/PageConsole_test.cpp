// What the login page writes to its console reaches the trace bounded and masked.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "WebFixture.h"
#include "support/TestEnv.h"

namespace {

// Three seconds of console lines as fast as the page can write them, each with a password
// in it; then the page reports how many it wrote.
const char kFloodPage[] = R"HTML(<!doctype html><html><body><script>
  var end = Date.now() + 3000, n = 0, pad = 'x'.repeat(300);
  (function burst() {
    for (var i = 0; i < 2000; ++i)
      console.log('flood ' + (n++) + ' {"Account":"a","Password":"hunter2"} ' + pad);
    if (Date.now() < end) setTimeout(burst, 0);
    else window.external.WebCallMicro('Flooded', String(n));
  })();
</script></body></html>
)HTML";

} // namespace

// A page flooding its console leaves a trace of a few lines a second and the count of the
// rest, with the password masked in every line, in the page host as the launcher runs it.
TEST(PageConsole, AFloodingPageLeavesASmallMaskedTrace)
{
    Web().env->WriteFile("login/flood.html", kFloodPage);
    const QString temp = Web().env->Path("flood-tmp");
    QDir().mkpath(temp);
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert("LAUNCHER_TRACE", "1");
    vars.insert("TMPDIR", temp);
    QElapsedTimer elapsed;
    elapsed.start();
    QProcess probe;
    probe.setProcessEnvironment(vars);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(PAGE_PROBE, {Web().LoginUrl("/flood.html"), "Flooded"});
    ASSERT_TRUE(probe.waitForFinished(90000));
    const qint64 seconds = elapsed.elapsed() / 1000 + 1;
    EXPECT_EQ(probe.exitCode(), 0);
    const QByteArray reported = probe.readAllStandardOutput();
    ASSERT_TRUE(reported.startsWith("EVENT Flooded\t")) << reported.toStdString();
    EXPECT_GT(reported.mid(14).trimmed().toLongLong(), 10000) << "the page flooded";

    const QByteArray log = ReadAll(temp + "/LauncherLog/launcher.log");
    const qsizetype lines = log.count("网页脚本: flood ");
    EXPECT_GT(lines, 10);
    EXPECT_LE(lines, 20 * (seconds + 1)) << "a few lines a second, over " << seconds << " s";
    EXPECT_LT(log.size(), 1024 * 1024);
    EXPECT_TRUE(log.contains("网页脚本: suppressed ")) << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains(R"("Password":"***")"));
    EXPECT_FALSE(log.contains("hunter2"));
}
