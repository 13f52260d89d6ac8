#pragma once
// Fuzzing support. The configuration readers give their failures back as values and show
// nothing: a message box under the fuzzer is a finding.

#include <QString>

// Installs a message-box presenter that aborts, and a Qt core application, once.
void InitFuzzing();

// Points HOME and the XDG data and config folders into the fuzzer's temporary folder, so
// that registry writes (the install drive) stay out of the user's own store.
void IsolateUserFolders();

// Writes the bytes to a fresh file in the fuzzer's temporary folder and returns its path.
QString WriteFuzzFile(const char* name, const unsigned char* data, size_t size);
