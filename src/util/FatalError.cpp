/*
 * Shows a last message box before ending the process, and builds the text for unusable files.
 */
#include "util/FatalError.h"

#include <cstdlib>

#include <QCoreApplication>

#include "framework/MessageBox.h"

QString FileReadErrorText(const QString& path)
{
    return path + QCoreApplication::translate("FatalError", "文件读取错误!");
}

void FatalError(const QString& text)
{
    ShowMessageBox(text, QStringLiteral("Error!"), MbOk);
    std::exit(0);
}
