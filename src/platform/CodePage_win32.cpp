/*
 * Converts UTF-16 text to GBK with two system calls, one to learn the size and one to fill the
 * buffer; bytes stays empty on failure.
 */
#include "platform/CodePage.h"

#include <windows.h>

namespace platform {

bool EncodeGbk(const std::u16string& text, std::string& bytes)
{
    bytes.clear();
    // The system call reports a zero length as an error, so empty text is answered here.
    if (text.empty())
        return true;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int wideLength = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    // Without the no-best-fit flag a similar character could be put in silently, leaving
    // usedDefault unset.
    const int size =
        WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, wideLength, nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault)
        return false;
    std::string out(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, wideLength, out.data(), size, nullptr,
                            &usedDefault) != size ||
        usedDefault)
        return false;
    bytes = std::move(out);
    return true;
}

} // namespace platform
