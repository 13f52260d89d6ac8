// Fetches one address into a file through the platform layer's HttpConnection (WinINet on
// Windows, libcurl elsewhere), as the download engine does: 64 KiB pieces written as they
// come. Prints "<bytes> <seconds>" for the transfer alone, so a program's start-up (Wine's
// among it) is not counted.
//   http_fetch HOST PORT TARGET OUTPUT-FILE      (plain HTTP; TARGET as sent, e.g. /big.bin)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/HttpConnection.h"
#include "platform/Utf.h"

namespace {

class FileSink : public platform::HttpBodySink {
public:
    explicit FileSink(std::ofstream& out) : m_out(out) {}
    bool OnBody(const char* data, std::size_t size) override
    {
        bytes += size;
        return static_cast<bool>(m_out.write(data, static_cast<std::streamsize>(size)));
    }
    bool Cancelled() override { return false; }
    std::size_t bytes = 0;

private:
    std::ofstream& m_out;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: http_fetch HOST PORT TARGET OUTPUT-FILE\n");
        return 2;
    }
    std::ofstream out(std::filesystem::path(platform::FromUtf8(argv[4])), std::ios::binary | std::ios::trunc);
    if (!out)
        return 3;
    platform::HttpConnection http;
    platform::HttpGetRequest request;
    request.host = argv[1];
    request.port = std::atoi(argv[2]);
    request.target = argv[3];
    request.userAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";
    FileSink sink(out);
    const auto start = std::chrono::steady_clock::now();
    if (!http.Begin(request, sink) || http.Finish() != platform::HttpOutcome::Complete || !out.flush()) {
        std::fprintf(stderr, "http_fetch: %s\n", http.LastError().c_str());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%zu %.3f\n", sink.bytes, took.count());
    return 0;
}
