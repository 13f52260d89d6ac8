/*
 * Reads a regular file through a POSIX descriptor that Impl owns. Open hands out an object only
 * after the descriptor has passed its checks, so Read and Identity use it without testing it
 * again. Both work on the open descriptor, so renaming or replacing the path later does not affect
 * them.
 */
#include "platform/InputFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIdentity_posix.h"
#include "platform/Utf.h"

namespace platform {

struct InputFile::Impl {
    int fd = -1;
    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

InputFile::InputFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::Open(const std::u16string& path)
{
    if (path.empty())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    // Non-blocking so that opening a FIFO without a writer returns at once; it is refused
    // below like every file that is not regular.
    impl->fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (impl->fd < 0)
        return nullptr;
    struct stat st {};
    // Each early return from here on destroys impl, whose destructor closes the descriptor.
    if (::fstat(impl->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    ::fcntl(impl->fd, F_SETFL, 0);
    ::posix_fadvise(impl->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<InputFile>(new InputFile(std::move(impl)));
}

std::int64_t InputFile::Read(void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(m_impl->fd, buffer, size);
        if (n >= 0)
            return n;
        // Only a read interrupted by a signal before any byte arrived is repeated; a short count
        // goes back to the caller as it is.
        if (errno != EINTR)
            return -1;
    }
}

} // namespace platform

namespace platform {

std::optional<FileIdentity> InputFile::Identity() const
{
    struct stat st {};
    if (::fstat(m_impl->fd, &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

} // namespace platform
