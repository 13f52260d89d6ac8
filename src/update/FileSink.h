#pragma once
// The sink of a file other than the update list: the body goes into the job's received
// file beside its save path (ReceivedFile), continued from where an attempt or run stopped
// when the answer continues it. A whole answer is kept for continuing only when larger than
// a chunk (a smaller one would save less than its record costs; it comes again whole).
// Nothing found at either path (a pipe, a device, a folder) can block the worker: it fails
// the attempt; a link at the save path is replaced when the file is placed, one where the
// file is received fails the attempt.

#include "update/BodySink.h"

class FileSink : public BodySink {
public:
    using BodySink::BodySink;

protected:
    bool Open(const AnswerCheck& check) override;
    bool Write(const char* data, std::size_t size) override;
    // A body cut short leaves its bytes in the received file, to be continued; one that
    // came whole takes the save path's place once its length and digests are right.
    void Conclude(AttemptVerdict& verdict, bool ok) override;

private:
    // What the save path holds must be nothing, a regular file or a link (replaced, never
    // followed); its folders are made.
    bool SavePathUsable();
    // The answer's validator when it allows ranges: its ETag, else its Last-Modified date.
    QString Validator() const;
};
