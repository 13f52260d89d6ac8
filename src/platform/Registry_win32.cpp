#include "platform/Registry.h"

#include <windows.h>

namespace platform {

std::size_t MaxStringValueChars()
{
    return 254;
}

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
    auto impl = std::make_unique<Impl>();
    const auto* name = reinterpret_cast<const wchar_t*>(path.c_str());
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
    if (::RegQueryValueExW(m_impl->key, n, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    out.data.resize(size);
    if (::RegQueryValueExW(m_impl->key, n, nullptr, &type, out.data.data(), &size) != ERROR_SUCCESS)
        return false;
    out.data.resize(size);
    switch (type) {
    case REG_SZ: out.type = RegType::String; break;
    case REG_EXPAND_SZ: out.type = RegType::ExpandString; break;
    case REG_DWORD: out.type = RegType::Dword; break;
    default: out.type = RegType::Binary; break;
    }
    return true;
}

bool RegistryKey::Set(const std::u16string& name, const RegValue& value)
{
    DWORD type = REG_BINARY;
    switch (value.type) {
    case RegType::String: type = REG_SZ; break;
    case RegType::ExpandString: type = REG_EXPAND_SZ; break;
    case RegType::Dword: type = REG_DWORD; break;
    default: break;
    }
    return ::RegSetValueExW(m_impl->key, reinterpret_cast<const wchar_t*>(name.c_str()), 0, type,
                            value.data.data(), static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

} // namespace platform
