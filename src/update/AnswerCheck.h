#pragma once
// Whether an answer to a job's request may be received, by its status and length headers
// alone: a 200 with a length no larger than the file may be (0 only for a file listed
// empty), or a 206 that continues the job's received file. An answer without a length
// (chunked, or ended by closing) is taken too: it may bring no more than the file may be,
// and the listed size and digests decide.

#include <cstdint>
#include <optional>
#include <string>

// What the answer said.
struct AnswerFacts {
    int status = 0; // 0: none came
    std::optional<std::int64_t> length{};
    std::optional<std::string> contentRange{};
};

// What was asked for.
struct AnswerTerms {
    bool list = false; // the update list (or its signature): never continued
    std::int64_t listedSize = 0;
    std::int64_t from = 0; // the byte the request asked the body from (0: the whole file)
};

struct AnswerCheck {
    enum Take {
        Refused,   // nothing is written
        TooLong,   // announces more than the file may hold; nothing is written
        StartOver, // a 416 or a 206 that does not continue the file: it starts over
        Continues, // a 206 that continues the received file from `from`
        Whole,     // the whole file
    };
    Take take = Refused;
    std::int64_t length = 0; // Whole, TooLong: the announced length; -1: none
    std::int64_t most = 0;   // Whole, Continues, TooLong: the most the file may hold
    std::int64_t size = 0;   // Whole, Continues: the size the file will have
};

AnswerCheck CheckAnswer(const AnswerFacts& answer, const AnswerTerms& terms);
