/*
 * Finds a helper program by replacing the file name in the test program's own path, keeping the
 * separator.
 */
#include "support/TestSystem.h"

#include "platform/Folders.h"

namespace testsys {

std::u16string HelperProgram(const std::u16string& name)
{
    const std::u16string self = platform::GetModuleFilePath();
    const size_t cut = self.find_last_of(Separator());
    return self.substr(0, cut == std::u16string::npos ? 0 : cut + 1) + ProgramFileName(name);
}

} // namespace testsys
