#include "platform/SharedBlock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/Utf.h"

// The block is a file of the user's own in the user's private folder, mapped with
// mmap. The first process holds an exclusive flock on it for its life: "another process
// has it" means "a live process holds the lock", so a crashed first process (whose lock
// the kernel dropped) never makes the next one a later one. The file is never removed;
// removing it would let a later process lock a new file while another still holds the old.

namespace platform {

struct SharedBlock::Impl {
    int fd = -1;
    void* view = MAP_FAILED;
    std::size_t size = 0;
    ~Impl()
    {
        if (view != MAP_FAILED)
            ::munmap(view, size);
        if (fd >= 0)
            ::close(fd); // drops the lock with the last descriptor
    }
};

namespace {

std::string FileName(const std::u16string& name)
{
    std::string file = ToUtf8(name);
    for (char& c : file) {
        if (c == '/')
            c = '_';
    }
    return file;
}

} // namespace

SharedBlock::SharedBlock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SharedBlock::~SharedBlock() = default;

unsigned char* SharedBlock::Data() const { return static_cast<unsigned char*>(m_impl->view); }
std::size_t SharedBlock::Size() const { return m_impl->size; }

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::u16string& name, std::size_t size,
                                               SharedBlockStatus& status)
{
    status = SharedBlockStatus::CreateFailed;
    const std::string folder = ToUtf8(GetPrivateFolder());
    if (folder.empty() || name.empty() || size == 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->size = size;
    impl->fd = ::open((folder + "/" + FileName(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (impl->fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(impl->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return nullptr;

    bool first = false;
    if (::flock(impl->fd, LOCK_EX | LOCK_NB) == 0)
        first = true;
    else if (errno != EWOULDBLOCK)
        return nullptr;

    // Either side may find the file shorter than the block (the first may not have sized
    // it yet); it only ever grows, so no mapping ever reaches past its end.
    if (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(impl->fd, static_cast<off_t>(size)) != 0) {
        status = first ? SharedBlockStatus::CreateFailed : SharedBlockStatus::ViewFailed;
        return nullptr;
    }
    impl->view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, impl->fd, 0);
    if (impl->view == MAP_FAILED) {
        status = SharedBlockStatus::ViewFailed;
        return nullptr;
    }
    if (first)
        std::memset(impl->view, 0, size); // what a crashed first process left is not a message
    status = first ? SharedBlockStatus::Created : SharedBlockStatus::Opened;
    return std::unique_ptr<SharedBlock>(new SharedBlock(std::move(impl)));
}

} // namespace platform
