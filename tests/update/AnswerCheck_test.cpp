// What an answer's status and length headers allow a download to take.
#include <gtest/gtest.h>

#include "update/AnswerCheck.h"
#include "update/UpdateList.h"

namespace {

// Runs a table of server answers through CheckAnswer and compares the decision, and where a file
// is taken also its final size. Each row pairs what the server said with what was asked for, so
// the same status can lead to different results. The row's name is printed on failure, since the
// loop gives no other hint of which row failed.
struct Case {
    const char* name;
    AnswerFacts answer;
    AnswerTerms terms;
    AnswerCheck::Take take;
    std::int64_t size; // Whole, Continues: the size the file will have
};

} // namespace

TEST(AnswerCheck, TakesWholeOrContinuedFilesWithinTheirBoundsOnly)
{
    using A = AnswerCheck;
    // An answer is status, length and range text; the terms are whether it is the list, the listed
    // size and the byte to continue from. An empty {} means the header was absent, which differs
    // from a length of 0: without a length a 200 counts as the listed 100 bytes, with 0 it is
    // refused.
    const Case cases[] = {
        {"a 200 of the listed length", {200, 100, {}}, {false, 100, 0}, A::Whole, 100},
        {"a 200 shorter than listed: the digests decide", {200, 40, {}}, {false, 100, 0}, A::Whole, 40},
        {"a 200 longer than listed", {200, 101, {}}, {false, 100, 0}, A::TooLong, 0},
        {"a 200 without a length: the listed size", {200, {}, {}}, {false, 100, 0}, A::Whole, 100},
        {"an empty 200 for a file listed empty", {200, 0, {}}, {false, 0, 0}, A::Whole, 0},
        {"an empty 200 for a file listed with bytes", {200, 0, {}}, {false, 100, 0}, A::Refused, 0},
        {"an empty list", {200, 0, {}}, {true, 0, 0}, A::Refused, 0},
        {"a list without a length", {200, {}, {}}, {true, 0, 0}, A::Whole, 0},
        {"a list beyond what a list may be", {200, kMaxUpdateListBytes + 1, {}}, {true, 0, 0}, A::TooLong, 0},
        {"no status", {0, 100, {}}, {false, 100, 0}, A::Refused, 0},
        {"a 404", {404, 100, {}}, {false, 100, 0}, A::Refused, 0},
        {"a 206 to the listed end", {206, 60, "bytes 40-99/100"}, {false, 100, 40}, A::Continues, 100},
        {"a chunked 206 to the listed end",
         {206, {}, "bytes 40-99/100"},
         {false, 100, 40},
         A::Continues,
         100},
        {"a 206 from another byte", {206, 70, "bytes 30-99/100"}, {false, 100, 40}, A::StartOver, 0},
        {"a 206 of another file", {206, 60, "bytes 40-99/200"}, {false, 100, 40}, A::StartOver, 0},
        {"a 206 without a range", {206, 60, {}}, {false, 100, 40}, A::StartOver, 0},
        {"a 416", {416, {}, {}}, {false, 100, 40}, A::StartOver, 0},
        {"a 206 to a request for the whole file",
         {206, 60, "bytes 40-99/100"},
         {false, 100, 0},
         A::Refused,
         0},
        {"a 206 for the list, which is never continued",
         {206, 60, "bytes 40-99/100"},
         {true, 100, 40},
         A::Refused,
         0},
        {"a 200 to a continuing request", {200, 100, {}}, {false, 100, 40}, A::Whole, 100},
    };
    for (const Case& c : cases) {
        const AnswerCheck check = CheckAnswer(c.answer, c.terms);
        EXPECT_EQ(check.take, c.take) << c.name;
        // The 0 in the other rows is a filler and is not compared. For a continued file the size
        // is the whole file's: 60 bytes from byte 40 give 100, not 60.
        if (c.take == A::Whole || c.take == A::Continues) {
            EXPECT_EQ(check.size, c.size) << c.name;
        }
    }
}
