#pragma once
// Reading a whole file in large blocks, for the digests of a file.

#include <atomic>
#include <cstddef>
#include <functional>

#include <QString>

using FileBlockSink = std::function<void(const unsigned char* data, std::size_t size)>;

// Hands the file's content to sink block by block. False when the file cannot be opened
// or `stop` (may be null) was set between reads; a read error part way ends the reading
// there and counts as the end of the file.
bool ReadFileBlocks(const QString& path, const std::atomic<bool>* stop, const FileBlockSink& sink);
