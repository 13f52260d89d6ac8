#pragma once
// Fuzzing support: a read failure of the configuration readers ends through FatalError;
// under the fuzzer its message box throws instead, so the input ends and the run goes on.

#include <QString>

struct FatalErrorIntercepted {};

// Installs the throwing message-box presenter and a Qt core application once.
void InitFuzzing();

// Points HOME and the XDG data and config folders into the fuzzer's temporary folder, so
// that registry writes (the install drive) stay out of the user's own store.
void IsolateUserFolders();

// Writes the bytes to a fresh file in the fuzzer's temporary folder and returns its path.
QString WriteFuzzFile(const char* name, const unsigned char* data, size_t size);
