/*
 * Converts UTF-16 text to GBK through iconv, with UTF-8 as the step between. The result is built
 * in a local buffer and moved to the caller only on success, so a failure leaves bytes empty.
 */
#include "platform/CodePage.h"

#include <cerrno>

#include <iconv.h>

#include "platform/Utf.h"

namespace platform {

bool EncodeGbk(const std::u16string& text, std::string& bytes)
{
    bytes.clear();
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = ToUtf8(text);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    std::string out(in.size() * 2 + 8, '\0'); // a GBK character never takes more bytes than its UTF-8 form
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1) || inLeft != 0)
        return false;
    // outLeft counts the unused tail: 2 input bytes give a 12-byte buffer, and with 11 left the
    // result is 1 byte.
    out.resize(out.size() - outLeft);
    bytes = std::move(out);
    return true;
}

} // namespace platform
