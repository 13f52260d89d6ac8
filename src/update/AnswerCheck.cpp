#include "update/AnswerCheck.h"

#include <algorithm>

#include <QString>

#include "update/ReceivedFile.h"
#include "update/UpdateList.h"

AnswerCheck CheckAnswer(const AnswerFacts& answer, const AnswerTerms& terms)
{
    AnswerCheck check;
    if (!terms.list && terms.from > 0 && (answer.status == 206 || answer.status == 416)) {
        // A 206 continues the received file when its Content-Range runs from the byte asked
        // for to the file's listed end; a 416 or any other 206 makes the file start over.
        // Without a length (chunked), the range alone tells what is left.
        const bool ranged = answer.status == 206 && answer.contentRange.has_value();
        const std::int64_t length = ranged && answer.length ? *answer.length : terms.listedSize - terms.from;
        if (!ranged || !ContinuesFile(QString::fromStdString(*answer.contentRange), length, terms.from,
                                      terms.listedSize)) {
            check.take = AnswerCheck::StartOver;
            return check;
        }
        check.take = AnswerCheck::Continues;
        check.size = check.most = terms.listedSize;
        return check;
    }
    if (answer.status != 200)
        return check;
    check.length = answer.length.value_or(-1);
    if (check.length == 0 && (terms.list || terms.listedSize != 0))
        return check;
    // A file may not bring more than the list gives for it (so the space check holds),
    // and the update list not more than a list may be.
    check.most = terms.list ? kMaxUpdateListBytes : std::max<std::int64_t>(terms.listedSize, 0);
    if (check.length > check.most) {
        check.take = AnswerCheck::TooLong;
        return check;
    }
    check.take = AnswerCheck::Whole;
    check.size = check.length >= 0 ? check.length : (terms.list ? 0 : terms.listedSize);
    return check;
}
