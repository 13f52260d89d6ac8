/*
 * Gives a test its own folder tree and environment, stands in for message boxes, and watches
 * processes through /proc. IsolatedEnv points the home, XDG and temporary folders into a fresh
 * directory, and its destructor puts the variables back before deleting that directory.
 * ScriptedMessageBoxes likewise swaps the presenter for its lifetime. Both restore what they
 * found, so nested objects must end in reverse order.
 */
#include "support/TestEnv.h"

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
const char* const kIsolated[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
}

IsolatedEnv::IsolatedEnv()
{
    // Read before TMPDIR is redirected below, so the new root lies in the outer temporary folder.
    QString base = QString::fromLocal8Bit(qgetenv("TMPDIR"));
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    QByteArray tmpl = (base + QStringLiteral("/launcher-test-XXXXXX")).toLocal8Bit();
    char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    // mkdtemp has replaced the X's in tmpl itself, which now holds the real path.
    m_root = QString::fromLocal8Bit(tmpl);
    for (const char* sub : {"home", "config", "data", "runtime", "tmp"})
        QDir(m_root).mkpath(QString::fromLatin1(sub));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(Path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner);
    SetEnv("HOME", Path(QStringLiteral("home")));
    SetEnv("XDG_CONFIG_HOME", Path(QStringLiteral("config")));
    SetEnv("XDG_DATA_HOME", Path(QStringLiteral("data")));
    SetEnv("XDG_RUNTIME_DIR", Path(QStringLiteral("runtime")));
    SetEnv("TMPDIR", Path(QStringLiteral("tmp")));
}

IsolatedEnv::~IsolatedEnv()
{
    for (const auto& [name, saved] : m_saved) {
        if (saved.first)
            ::setenv(name.c_str(), saved.second.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    QDir(m_root).removeRecursively();
}

QString IsolatedEnv::Path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

QString IsolatedEnv::WriteFile(const QString& relative, const QByteArray& content) const
{
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    // The file is flushed and closed as f goes out of scope, so the caller can read it at once.
    return path;
}

void IsolatedEnv::SetEnv(const char* name, const QString& value)
{
    // Only the first change of a name saves its value; a second would otherwise record the test's
    // own value as the original. The flag tells a variable that was unset from one that was empty.
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = {old != nullptr, old ? old : ""};
    }
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

void IsolatedEnv::UnsetEnv(const char* name)
{
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = {old != nullptr, old ? old : ""};
    }
    ::unsetenv(name);
}

ScriptedMessageBoxes::ScriptedMessageBoxes(int answer)
{
    // The presenter holds this object's address, so it must be taken out before the object goes,
    // as the destructor does.
    m_previous = SetMessageBoxPresenter([this, answer](const QString& text, const QString& caption,
                                                       MessageBoxButtons buttons) {
        m_boxes.push_back({text, caption, buttons});
        return answer;
    });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxPresenter(m_previous); }

void InstallPrintingMessageBoxes()
{
    SetMessageBoxPresenter([](const QString& text, const QString& caption, MessageBoxButtons) {
        std::fprintf(stderr, "BOX[%s]%s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        // Flushed at once, so a process reading the output sees the box without delay.
        std::fflush(stderr);
        return int(IdOk);
    });
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool ProcessRuns(qint64 pid)
{
    // The state is the first field after the command name, which ends at the last ')'.
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    // In "42 (a) b) S 1" the last ')' is followed by a space and then the state S. A zombie (Z)
    // counts as ended although its parent has not collected it yet, and so does a pid without a
    // stat file.
    return close >= 0 && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool WaitForProcessEnd(qint64 pid, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (ProcessRuns(pid) && t.elapsed() < timeoutMs)
        QThread::msleep(10);
    // Asked once more, so an end during the last sleep still counts.
    return !ProcessRuns(pid);
}
