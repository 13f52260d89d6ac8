#pragma once
// A file a download is written into, opened by its native path so that nothing found at
// the path can block or mislead the writer: a pipe, a device, a folder or a link there is
// refused at once (the open never waits for a reader, and never writes through a link).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class OutputFile {
public:
    enum class Mode {
        // The file at the path itself: created, or emptied when it is a regular file; a
        // link at the path (POSIX: a symbolic link; Win32: a reparse point) is refused.
        InPlace,
        // A fresh file of the user's own beside the path, moved over the path by Commit;
        // whatever stood at the path (a link, a file someone else swapped in) is replaced,
        // never written through. Dropped when not committed.
        Replace,
        // The file at the path as it is, written on at its end (created when missing);
        // refused as for InPlace.
        Resume,
    };

    // Null when the path is empty, holds something other than a regular file, or the file
    // cannot be created.
    static std::unique_ptr<OutputFile> Create(const std::u16string& path, Mode mode);
    ~OutputFile(); // closes; a Replace file not committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all bytes; false when not all could be written.
    bool Write(const void* data, std::size_t size);
    // The file's size now, or -1 when it cannot be told.
    std::int64_t Size() const;
    // Closes the file; a Replace file then takes the path's place. False when that failed.
    bool Commit();
    // Closes an InPlace or Resume file and moves it over target (same folder), which must
    // hold nothing or a regular file: a link, folder, pipe or device there is left as it
    // is and refused. False when the file was not moved.
    bool CommitTo(const std::u16string& target);

    struct Impl;

private:
    explicit OutputFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
