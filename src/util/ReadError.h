#pragma once
// What a reader found wrong with a configuration file, given back as a value: the reader
// never ends the program; whoever started the read decides whether to show the box.

#include <optional>

#include <QString>

#include "util/FatalError.h"

struct ReadError {
    QString file;   // the file as the reader was given it
    QString reason; // what was wrong with it, for a report
    // The text of the launcher's box for a file it cannot use: the file, then "文件读取错误!"
    // (in the player's language).
    QString BoxText() const { return FileReadErrorText(file); }
};

// A record read from a file, or why it could not be.
template <typename T>
struct ReadOutcome {
    T value{};                      // the record; the empty record when error is set
    std::optional<ReadError> error; // set when the file cannot be used
};
