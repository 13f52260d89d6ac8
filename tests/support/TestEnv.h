#pragma once
// Test isolation: every variable that points the launcher at per-user places (HOME, the
// XDG folders, TMPDIR) is redirected into a fresh temporary folder for one test.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QString>

#include "framework/MessageBox.h"

class IsolatedEnv {
public:
    IsolatedEnv();
    ~IsolatedEnv();

    QString Root() const { return m_root; }
    QString Path(const QString& relative) const; // Root() + "/" + relative

    // Writes a file (creating its folders) and returns its path.
    QString WriteFile(const QString& relative, const QByteArray& content) const;

    void SetEnv(const char* name, const QString& value);
    void UnsetEnv(const char* name);

private:
    QString m_root;
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

// Answers every message box with a fixed reply and records caption and text.
class ScriptedMessageBoxes {
public:
    struct Box {
        QString text;
        QString caption;
        MessageBoxButtons buttons;
    };
    explicit ScriptedMessageBoxes(int answer = IdOk);
    ~ScriptedMessageBoxes();
    const std::vector<Box>& Boxes() const { return m_boxes; }

private:
    std::vector<Box> m_boxes;
    MessageBoxPresenter m_previous;
};

// A presenter that prints "BOX[caption]text" to stderr before answering: for death tests,
// whose child process can only report through its output.
void InstallPrintingMessageBoxes();

QByteArray ReadAll(const QString& path);

// Whether the process exists and has not ended (a zombie waiting to be collected has).
bool ProcessRuns(qint64 pid);
// Waits up to timeoutMs for the process to end; gives whether it has.
bool WaitForProcessEnd(qint64 pid, int timeoutMs = 5000);
