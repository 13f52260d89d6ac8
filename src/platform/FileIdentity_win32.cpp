/*
 * Reads a file's identity from an open handle. IdentifyFile opens the path and passes the handle
 * to IdentifyFileHandle, which rejects what is not a disk file and lets IdentityOf turn the
 * system's record into the common form.
 */
#include "platform/FileIdentity.h"

#include <windows.h>

#include "platform/FileIdentity_win32.h"

namespace platform {

namespace {

// 100 ns ticks since 1601 to ns since 1970.
std::int64_t UnixNs(const FILETIME& time)
{
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // The constant is the number of ticks from 1601 to 1970; one tick past it gives 100 ns, and
    // earlier times come out negative.
    return (ticks - 116444736000000000LL) * 100;
}

} // namespace

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined:
    // high 1 and low 2 give 4294967298.
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.modifiedNs = UnixNs(info.ftLastWriteTime);
    id.changedNs = id.modifiedNs;
    return id;
}

std::optional<FileIdentity> IdentifyFileHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    // The type is tested first, so a pipe or console handle is turned away before the file query.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<FileIdentity> IdentifyFile(const std::u16string& path)
{
    if (path.empty())
        return std::nullopt;
    // Opened for its attributes only, sharing everything: no reader or writer is held up.
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // The identity is held by value, so the handle can be closed before it is returned.
    const std::optional<FileIdentity> id = IdentifyFileHandle(handle);
    ::CloseHandle(handle);
    return id;
}

} // namespace platform
