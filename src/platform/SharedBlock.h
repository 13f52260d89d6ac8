#pragma once
// A small named block of memory shared by the current user's processes. The first
// process to open a name creates the block (filled with zeros) and keeps it for its life;
// later ones open the same block while that first process lives. A first process that
// died, even without cleaning up, leaves nothing that makes the next one a later one.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

enum class SharedBlockStatus {
    Created,      // this process is the first; the block is zeroed
    Opened,       // another live process created it
    CreateFailed, // the block could be neither opened nor created
    ViewFailed,   // it exists but could not be mapped into this process
};

class SharedBlock {
public:
    // Opens or creates the block `name` of `size` bytes. Null unless Created or Opened.
    // Two processes starting at the same instant: exactly one gets Created.
    static std::unique_ptr<SharedBlock> Open(const std::u16string& name, std::size_t size,
                                             SharedBlockStatus& status);
    ~SharedBlock(); // unmaps; a creator gives the block up
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    unsigned char* Data() const;
    std::size_t Size() const;

    struct Impl;

private:
    explicit SharedBlock(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
