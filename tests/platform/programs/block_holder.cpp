// Another process on a shared block. Reads commands from its input, one a line, and
// answers each with one line:
//   open NAME    opens or creates the 256-byte block NAME: the status number (0 Created,
//                1 Opened, 2 CreateFailed, 3 ViewFailed)
//   write TEXT   puts TEXT and a zero byte at the block's start: "ok"
//   read         the text at the block's start, up to its first zero byte
// It keeps the block until its input ends.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/SharedBlock.h"
#include "platform/Utf.h"

int main()
{
    std::unique_ptr<platform::SharedBlock> block;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string answer = "?";
        if (line.rfind("open ", 0) == 0) {
            platform::SharedBlockStatus status = platform::SharedBlockStatus::CreateFailed;
            block = platform::SharedBlock::Open(platform::FromUtf8(line.substr(5)), 256, status);
            answer = std::to_string(static_cast<int>(status));
        } else if (line.rfind("write ", 0) == 0 && block) {
            const std::string text = line.substr(6);
            std::memcpy(block->Data(), text.c_str(), text.size() + 1);
            answer = "ok";
        } else if (line == "read" && block) {
            const char* start = reinterpret_cast<const char*>(block->Data());
            answer = std::string(start, strnlen(start, block->Size()));
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
