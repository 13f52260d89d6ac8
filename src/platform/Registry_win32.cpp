#include "platform/Registry.h"

#include <windows.h>

namespace platform {

std::size_t MaxStringValueChars() { return 254; }

struct RegistryKey::Impl {
    HKEY key = nullptr;
    ~Impl()
    {
        if (key)
            ::RegCloseKey(key);
    }
};

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RegistryKey::~RegistryKey() = default;

std::unique_ptr<RegistryKey> RegistryKey::Create(const std::u16string& path)
{
    // The registry refuses empty components (a leading or doubled backslash); they do not count.
    std::u16string clean;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        if (end > start) {
            if (!clean.empty())
                clean += u'\\';
            clean.append(path, start, end - start);
        }
        start = end + 1;
    }
    if (clean.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    const auto* name = reinterpret_cast<const wchar_t*>(clean.c_str());
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &impl->key,
                          nullptr) != ERROR_SUCCESS)
        return nullptr;
    return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(impl)));
}

bool RegistryKey::Query(const std::u16string& name, RegValue& out) const
{
    const auto* n = reinterpret_cast<const wchar_t*>(name.c_str());
    DWORD type = 0, size = 0;
    LSTATUS status = ::RegQueryValueExW(m_impl->key, n, nullptr, &type, nullptr, &size);
    std::vector<unsigned char> data;
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) { // grown since the size was asked
        data.resize(size);
        status = ::RegQueryValueExW(m_impl->key, n, nullptr, &type, data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            break;
        }
    }
    if (status != ERROR_SUCCESS)
        return false;
    switch (type) {
    case REG_SZ:
        out.type = RegType::String;
        break;
    case REG_EXPAND_SZ:
        out.type = RegType::ExpandString;
        break;
    case REG_DWORD:
        out.type = RegType::Dword;
        break;
    default:
        out.type = RegType::Binary;
        break;
    }
    out.data = std::move(data);
    return true;
}

bool RegistryKey::Set(const std::u16string& name, const RegValue& value)
{
    DWORD type = REG_BINARY;
    switch (value.type) {
    case RegType::String:
        type = REG_SZ;
        break;
    case RegType::ExpandString:
        type = REG_EXPAND_SZ;
        break;
    case RegType::Dword:
        type = REG_DWORD;
        break;
    default:
        break;
    }
    // For a string whose last character is not zero the registry stores one more character
    // when the memory after the data happens to hold a zero; the data is handed over with
    // bytes after it that are not, so exactly the given bytes are stored.
    std::vector<unsigned char> data(value.data);
    data.insert(data.end(), {0xFF, 0xFF, 0xFF});
    return ::RegSetValueExW(m_impl->key, reinterpret_cast<const wchar_t*>(name.c_str()), 0, type, data.data(),
                            static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

} // namespace platform
