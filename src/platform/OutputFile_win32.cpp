#include "platform/OutputFile.h"

#include <utility>

#include <windows.h>

namespace platform {

struct OutputFile::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;  // where the file ends up
    std::wstring fresh; // Replace: the fresh file's own path until Commit
    ~Impl()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        if (!fresh.empty())
            ::DeleteFileW(fresh.c_str());
    }
};

namespace {

// Only files on disk are written: a named pipe, a console, a device or a link (a reparse
// point, opened as itself) is refused.
bool IsDiskFile(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

HANDLE OpenFile(const std::wstring& path, DWORD disposition)
{
    // Shared for reading only, as the download always was; never waits on a pipe. A link
    // at the path is opened as itself, so that it can be refused and not written through.
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::Create(const std::u16string& path, Mode mode)
{
    if (path.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->path.assign(path.begin(), path.end());
    if (mode == Mode::Replace) {
        const DWORD attributes = ::GetFileAttributesW(impl->path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return nullptr;
        const std::size_t slash = impl->path.find_last_of(L"\\/");
        const std::wstring folder = slash == std::wstring::npos ? L"." : impl->path.substr(0, slash);
        wchar_t fresh[MAX_PATH + 1] = {};
        if (!::GetTempFileNameW(folder.c_str(), L"dl", 0, fresh))
            return nullptr;
        impl->fresh = fresh;
        impl->handle = OpenFile(impl->fresh, TRUNCATE_EXISTING);
    } else {
        // Opened first without emptying, so that only a file on disk is ever emptied (or,
        // to resume it, written on at its end).
        impl->handle = OpenFile(impl->path, OPEN_ALWAYS);
        const LARGE_INTEGER zero{};
        if (impl->handle != INVALID_HANDLE_VALUE &&
            (!IsDiskFile(impl->handle) ||
             !(mode == Mode::Resume ? ::SetFilePointerEx(impl->handle, zero, nullptr, FILE_END)
                                    : ::SetEndOfFile(impl->handle))))
            return nullptr;
    }
    if (impl->handle == INVALID_HANDLE_VALUE || !IsDiskFile(impl->handle))
        return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(impl)));
}

bool OutputFile::Write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(m_impl->handle, p, want, &written, nullptr) || written == 0)
            return false;
        p += written;
        size -= written;
    }
    return true;
}

std::int64_t OutputFile::Size() const
{
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(m_impl->handle, &size) ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

bool OutputFile::Commit()
{
    if (m_impl->handle == INVALID_HANDLE_VALUE)
        return false;
    bool ok = ::CloseHandle(m_impl->handle) != 0;
    m_impl->handle = INVALID_HANDLE_VALUE;
    if (!m_impl->fresh.empty()) {
        ok = ok && ::MoveFileExW(m_impl->fresh.c_str(), m_impl->path.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (ok)
            m_impl->fresh.clear();
    }
    return ok;
}

bool OutputFile::CommitTo(const std::u16string& target)
{
    if (m_impl->handle == INVALID_HANDLE_VALUE || !m_impl->fresh.empty() || target.empty())
        return false;
    bool ok = ::CloseHandle(m_impl->handle) != 0;
    m_impl->handle = INVALID_HANDLE_VALUE;
    const std::wstring to(target.begin(), target.end());
    // A file or a file's link there is replaced (the link itself, never what it leads to);
    // a folder or device stays and the move is refused.
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    return ok && ::MoveFileExW(m_impl->path.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace platform
