#pragma once

#include <QString>

// The launcher's one fatal exit: a box captioned "Error!" with the text, then the normal
// process exit with code 0 (static objects and exit handlers run).
[[noreturn]] void FatalError(const QString& text);

// The text of that box for a configuration file that cannot be used: its path followed by
// "文件读取错误!" (in the player's language).
QString FileReadErrorText(const QString& path);
