#include "util/FatalError.h"

#include <cstdlib>

#include "framework/MessageBox.h"

void FatalError(const QString& text)
{
    ShowMessageBox(text, QStringLiteral("Error!"), MbOk);
    std::exit(0);
}
