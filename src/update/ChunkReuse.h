#pragma once
// A listed file received from the chunks an older copy at its save path shares with it:
// the file's chunk index (`<url>.chunks`, checked against the SHA-256 the list gives) is
// fetched, the old copy cut by the same rule, every chunk it has copied into the received
// file and the rest fetched by range (neighbouring missing chunks in one request, one range
// per request on the worker's connection). The file then takes the save path's place only
// when its length and listed digests are right, as a whole download does; until then the
// old copy is not touched.
//
// Anything short of that (no index listed, no old copy, the index missing, too long or not
// the listed one, a server that does not answer the range asked, a file that does not check)
// is traced and gives false, the received file started over: the caller fetches the whole
// file as it would have without an index.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/HttpConnection.h"

class DownloadQueue;
struct DownloadJob;

// Whether the job may be received so: the client package or a resource, with an index
// listed and listed digests, nothing received of it yet, and a regular file at its save
// path (the package run before stays where it was saved).
bool MayReuseOldCopy(const DownloadJob& job);

// The job's file received from its old copy and ranges of its url; true when it took the
// save path's place. Counts bytes copied as received (progress) and fetched ones as network
// bytes; `pace` is asked before each piece fetched (false: stop).
bool ReceiveFromOldCopy(platform::HttpConnection& http, DownloadJob& job, DownloadQueue& queue,
                        std::int64_t rate, const std::atomic<bool>& stop,
                        const std::function<bool(std::size_t)>& pace);
