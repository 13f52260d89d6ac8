#pragma once
// Text values in the registry store, with the launcher's reading rules.

#include <QString>

#include "platform/Registry.h"

// Reads a string value. Fails (and leaves text unchanged) when the value is missing, is not
// a string or expandable string (the latter is taken unexpanded), has an odd byte length,
// does not end in a terminating zero, or is longer than the platform's limit
// (platform::MaxStringValueChars: 254 characters on Win32, 4095 on POSIX). The text is
// taken up to its first zero.
bool QueryRegString(const platform::RegistryKey& key, const QString& name, QString& text);

// Writes a string value with its terminating zero.
bool SetRegString(platform::RegistryKey& key, const QString& name, const QString& text);
