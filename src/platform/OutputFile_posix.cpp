#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Utf.h"

namespace platform {

struct OutputFile::Impl {
    int fd = -1;
    std::string path;  // where the file ends up
    std::string fresh; // Replace: the fresh file's own path until Commit
    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
        if (!fresh.empty())
            ::unlink(fresh.c_str());
    }
};

namespace {

bool IsRegular(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The existing file, or a new one. Opened without waiting (a FIFO without a reader fails
// at once, one with a reader is refused below), without following a link (one planted at
// the path is refused, never written through) and without truncating: only a regular
// file, checked on the open descriptor, is emptied (or, to resume it, written on at its end).
// The file is locked for this writer alone before it is touched, as Windows opens it
// without sharing: a second writer is refused and never empties it under the first.
int OpenInPlace(const std::string& path, bool resume)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return -1;
    if (!IsRegular(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    const bool placed = resume ? ::lseek(fd, 0, SEEK_END) >= 0 : ::ftruncate(fd, 0) == 0;
    if (!placed || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A new file of our own beside path (".<name>.XXXXXX"), readable by the user only.
int OpenFresh(const std::string& path, std::string& fresh)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return -1;
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    fresh = pattern;
    return fd;
}

} // namespace

OutputFile::OutputFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::Create(const std::u16string& path, Mode mode)
{
    if (path.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->path = ToUtf8(path);
    if (mode == Mode::Replace) {
        // What stands at the path must be a file we may replace: not a folder, pipe or device.
        struct stat st {};
        if (::lstat(impl->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return nullptr;
        impl->fd = OpenFresh(impl->path, impl->fresh);
    } else {
        impl->fd = OpenInPlace(impl->path, mode == Mode::Resume);
    }
    if (impl->fd < 0)
        return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(impl)));
}

bool OutputFile::Write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_impl->fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t OutputFile::Size() const
{
    struct stat st {};
    return m_impl->fd >= 0 && ::fstat(m_impl->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool OutputFile::Commit()
{
    if (m_impl->fd < 0)
        return false;
    bool ok = ::close(m_impl->fd) == 0;
    m_impl->fd = -1;
    if (!m_impl->fresh.empty()) {
        ok = ok && ::rename(m_impl->fresh.c_str(), m_impl->path.c_str()) == 0;
        if (ok)
            m_impl->fresh.clear();
    }
    return ok;
}

bool OutputFile::CommitTo(const std::u16string& target)
{
    if (m_impl->fd < 0 || !m_impl->fresh.empty() || target.empty())
        return false;
    bool ok = ::close(m_impl->fd) == 0;
    m_impl->fd = -1;
    const std::string to = ToUtf8(target);
    // A regular file or a link there is replaced (the link itself, never what it leads
    // to); a folder, pipe or device stays and the move is refused.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return false;
    return ok && ::rename(m_impl->path.c_str(), to.c_str()) == 0;
}

} // namespace platform
