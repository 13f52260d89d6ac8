#pragma once

#include <QString>

// The launcher's one fatal exit: a box captioned "Error!" with the text, then the normal
// process exit with code 0 (static objects and exit handlers run).
[[noreturn]] void FatalError(const QString& text);
