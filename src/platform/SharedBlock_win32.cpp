#include "platform/SharedBlock.h"

#include <windows.h>

// A page-file backed named file mapping. It lives while any process holds a handle, so a
// first launcher that crashed takes it with it. Creation reports a mapping that another
// process created in the meantime, so only one process is ever the creator.

namespace platform {

struct SharedBlock::Impl {
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::size_t size = 0;
    ~Impl()
    {
        if (view)
            ::UnmapViewOfFile(view);
        if (mapping)
            ::CloseHandle(mapping);
    }
};

SharedBlock::SharedBlock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SharedBlock::~SharedBlock() = default;

unsigned char* SharedBlock::Data() const { return static_cast<unsigned char*>(m_impl->view); }
std::size_t SharedBlock::Size() const { return m_impl->size; }

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::u16string& name, std::size_t size,
                                               SharedBlockStatus& status)
{
    const auto* wname = reinterpret_cast<const wchar_t*>(name.c_str());
    auto impl = std::make_unique<Impl>();
    impl->size = size;
    impl->mapping = ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wname);
    bool first = false;
    if (!impl->mapping) {
        impl->mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             static_cast<DWORD>(size), wname);
        if (!impl->mapping) {
            status = SharedBlockStatus::CreateFailed;
            return nullptr;
        }
        first = ::GetLastError() != ERROR_ALREADY_EXISTS;
    }
    impl->view = ::MapViewOfFile(impl->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!impl->view) {
        ::GetLastError();
        status = SharedBlockStatus::ViewFailed;
        return nullptr;
    }
    status = first ? SharedBlockStatus::Created : SharedBlockStatus::Opened;
    return std::unique_ptr<SharedBlock>(new SharedBlock(std::move(impl)));
}

} // namespace platform
