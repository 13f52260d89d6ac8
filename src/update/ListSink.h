#pragma once
// The sink of the update list and of its signature: what decides what runs is written to a
// fresh file of its own, at most kMaxUpdateListBytes, that takes its place only when whole
// (the one before stays otherwise). It is never continued.

#include <memory>

#include "platform/OutputFile.h"
#include "update/BodySink.h"

class ListSink : public BodySink {
public:
    using BodySink::BodySink;

protected:
    bool Open(const AnswerCheck& check) override;
    bool Write(const char* data, std::size_t size) override;
    void Conclude(AttemptVerdict& verdict, bool ok) override;

private:
    std::unique_ptr<platform::OutputFile> m_list; // the fresh file
};
