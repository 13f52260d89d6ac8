/*
 * Reads a disk file through a Win32 handle that Impl owns. Open builds the object only once the
 * handle has proved to be a disk file and not a folder, so Read and Identity use it unchecked.
 * Every refusal after the handle is opened closes it through Impl's destructor.
 */
#include "platform/InputFile.h"

#include <utility>

#include <windows.h>

#include "platform/FileIdentity_win32.h"

namespace platform {

struct InputFile::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Impl()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
};

InputFile::InputFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::Open(const std::u16string& path)
{
    if (path.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    // The sharing of the C runtime's "rb": others may go on reading and writing.
    impl->handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (impl->handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (::GetFileType(impl->handle) != FILE_TYPE_DISK)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(impl->handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return std::unique_ptr<InputFile>(new InputFile(std::move(impl)));
}

std::int64_t InputFile::Read(void* buffer, std::size_t size)
{
    // ReadFile takes a 32-bit count.
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    // A request is cut to 0x40000000 bytes (1 GiB), so asking for 3 GiB yields at most 1 GiB and
    // the caller has to call again for the rest.
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with a count of 0, which becomes the end mark.
    if (!::ReadFile(m_impl->handle, buffer, want, &got, nullptr))
        return -1;
    return got;
}

} // namespace platform

namespace platform {

std::optional<FileIdentity> InputFile::Identity() const { return IdentifyFileHandle(m_impl->handle); }

} // namespace platform
