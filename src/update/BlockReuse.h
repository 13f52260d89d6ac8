#pragma once
// Reuse finer than a chunk. A run of new chunks that an old copy lacks lies between chunks it
// has, and those locate the run's counterpart in the old copy: the old gap, from the end of
// the chunk copied before the run (the old copy's start when the run begins the file) to the
// start of the one copied after it (the old copy's end when the run ends the file). An
// overwrite leaves most of such a run as it was, and an insertion or a deletion inside it
// leaves its head in place and its tail at the same distance from the gap's end. So each
// block of the run's chunks (from a version 2 index) is compared with the old copy's bytes at
// the same distance from the old gap's start, then from its end; blocks that match are
// copied from there, the rest fetched, neighbours joined. Only the old gap's bytes are read
// and hashed. A block digest is short: a false match leaves a chunk whose SHA-256 does not
// check, fetched again, never a wrong file.

#include <atomic>
#include <vector>

#include <QString>

#include "update/ChunkIndex.h"
#include "update/ReusePlan.h"

class QIODevice;

// Refines plan, made by PlanReuse for newChunks, against the old copy readable in `old`
// (random access, its size known). Runs of chunks without block digests (a version 1
// index) stay fetched whole. The ranges still cover the new file once, in order; the plan
// is left as it was when `stop` (may be null) is set.
void RefineByBlocks(ReusePlan& plan, const std::vector<ChunkEntry>& newChunks, QIODevice& old,
                    const std::atomic<bool>* stop = nullptr);

// The same against the file at oldPath; the plan as it was when it cannot be opened.
void RefineByBlocks(ReusePlan& plan, const std::vector<ChunkEntry>& newChunks, const QString& oldPath,
                    const std::atomic<bool>* stop = nullptr);
