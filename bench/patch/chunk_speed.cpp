// Cutting a file into chunks (with each chunk's SHA-256, as the launcher cuts its old copy)
// against GetFileMD5 over the same file, best of several rounds each, the two taking turns
// so that a busy neighbour slows both alike. Prints the times and the speed ratio (above 1:
// cutting is faster).
//   chunk_speed FILE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QString>

#include "update/ChunkCutter.h"
#include "update/FileBlocks.h"
#include "update/FileChunks.h"
#include "update/FileMD5.h"

namespace {

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: chunk_speed FILE [ROUNDS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    double md5 = 1e9, chunks = 1e9, cutOnly = 1e9;
    std::size_t count = 0;
    for (int r = 0; r < rounds; ++r) {
        md5 = std::min(md5, Seconds([&] {
            if (GetFileMD5(path).isEmpty())
                std::exit(1);
        }));
        chunks = std::min(chunks, Seconds([&] { count = CutFileChunks(path).value().size(); }));
        cutOnly = std::min(cutOnly, Seconds([&] {
            ChunkCutter cutter;
            ReadFileBlocks(path, nullptr, [&](const unsigned char* data, std::size_t size) {
                while (size > 0) {
                    bool cut = false;
                    const std::size_t taken = cutter.Next(data, size, cut);
                    data += taken;
                    size -= taken;
                }
            });
        }));
    }
    std::printf("chunks %zu  md5 %.3fs  cut+sha256 %.3fs  cut alone %.3fs  speed vs md5: cut+sha256 %.2f, cut alone %.2f\n",
                count, md5, chunks, cutOnly, md5 / chunks, md5 / cutOnly);
    return 0;
}
