#pragma once
// Per-user registry store: keys under the current user's hive with typed values.
// Win32: the real registry. POSIX: one file per key under $XDG_CONFIG_HOME, each write
// replacing the file atomically (write, fsync, rename), files readable by the user only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class RegType : std::uint32_t { None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4 };

// A value as the registry holds it: its type and raw bytes. Strings are UTF-16LE and,
// when written properly, end with a terminating zero code unit.
struct RegValue {
    RegType type = RegType::None;
    std::vector<unsigned char> data;
};

RegValue MakeStringValue(const std::u16string& text); // REG_SZ with terminating zero

// The longest string value, in characters without its terminating zero, that the launcher
// reads back: Win32 254 (a buffer of 255 characters); POSIX the path limit, 4095, since
// values hold paths and paths there are often longer.
std::size_t MaxStringValueChars();

class RegistryKey {
public:
    // Opens the key below the current user's hive, creating it (and its parents) when
    // missing. Empty path components are ignored. Returns null on failure.
    static std::unique_ptr<RegistryKey> Create(const std::u16string& path);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // False when the value is missing or the key cannot be read.
    bool Query(const std::u16string& name, RegValue& out) const;
    // Replaces or adds one value; false when the store could not be written.
    bool Set(const std::u16string& name, const RegValue& value);

    struct Impl;

private:
    explicit RegistryKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
