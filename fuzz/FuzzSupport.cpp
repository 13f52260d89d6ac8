/*
 * Prepares the process that the fuzz targets run in and gives them one scratch folder. Redirected
 * user folders and input files both go below that folder, whose name carries the process id, so
 * fuzzers running side by side keep their files apart.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "framework/MessageBox.h"

void InitFuzzing()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // QCoreApplication keeps references to argc and argv, so these are static to live as long as
    // it does.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    SetMessageBoxPresenter([](const QString& text, const QString&, MessageBoxButtons) -> int {
        std::fprintf(stderr, "a reader showed a box: %s\n", qPrintable(text));
        std::abort();
    });
}

namespace {
const QString& FuzzFolder()
{
    // The initialiser runs on the first call only; later calls reuse the path.
    static const QString folder = [] {
        QString dir = QDir::tempPath() + QStringLiteral("/launcher-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        return dir;
    }();
    return folder;
}
} // namespace

void IsolateUserFolders()
{
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        ::setenv(name, (FuzzFolder() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8().constData(), 1);
}

QString WriteFuzzFile(const char* name, const unsigned char* data, size_t size)
{
    const QString path = FuzzFolder() + QLatin1Char('/') + QString::fromUtf8(name);
    QFile f(path);
    // Truncating drops the tail of a longer earlier input.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}
