#include "platform/SharedBlock.h"

#include <cstring>

#include <windows.h>

// A page-file backed named file mapping, and beside it a named mutex that the first
// process owns for its life. "Another process has it" means "a live process owns the
// mutex": the system hands the mutex of a process that died, even without cleaning up, to
// the next one that asks (abandoned), and only one process can own it at a time, so of
// simultaneous starts exactly one is first. The mapping itself may outlive the first
// while a later process still has it open; a new first then finds it and zeroes it.

namespace platform {

namespace {

// Kernel objects of all kinds share one name space, so the mutex takes a name of its own.
std::wstring OwnerName(const std::u16string& name)
{
    return std::wstring(name.begin(), name.end()) + L" (first)";
}

} // namespace

struct SharedBlock::Impl {
    HANDLE owner = nullptr; // the mutex; owned by this process when it is the first
    bool first = false;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::size_t size = 0;
    ~Impl()
    {
        if (view)
            ::UnmapViewOfFile(view);
        if (mapping)
            ::CloseHandle(mapping);
        // Ownership belongs to the thread that opened the block; destroyed on another
        // thread, the mutex is given up when that thread ends.
        if (owner && first)
            ::ReleaseMutex(owner);
        if (owner)
            ::CloseHandle(owner);
    }
};

SharedBlock::SharedBlock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SharedBlock::~SharedBlock() = default;

unsigned char* SharedBlock::Data() const { return static_cast<unsigned char*>(m_impl->view); }
std::size_t SharedBlock::Size() const { return m_impl->size; }

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::u16string& name, std::size_t size,
                                               SharedBlockStatus& status)
{
    status = SharedBlockStatus::CreateFailed;
    if (name.empty() || size == 0)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->size = size;

    impl->owner = ::CreateMutexW(nullptr, FALSE, OwnerName(name).c_str());
    if (!impl->owner)
        return nullptr;
    const DWORD wait = ::WaitForSingleObject(impl->owner, 0);
    impl->first = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (!impl->first && wait != WAIT_TIMEOUT)
        return nullptr;

    const auto* wname = reinterpret_cast<const wchar_t*>(name.c_str());
    impl->mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         static_cast<DWORD>(size), wname);
    if (!impl->mapping)
        return nullptr;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    impl->view = ::MapViewOfFile(impl->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!impl->view) {
        status = SharedBlockStatus::ViewFailed;
        return nullptr;
    }
    if (impl->first && existed)
        std::memset(impl->view, 0, size); // what the last first left is not a message
    status = impl->first ? SharedBlockStatus::Created : SharedBlockStatus::Opened;
    return std::unique_ptr<SharedBlock>(new SharedBlock(std::move(impl)));
}

} // namespace platform
