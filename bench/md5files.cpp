// Prints the digest of each file named on the command line, as md5sum does, through
// GetFileMD5: the figure the digest benchmark compares with md5sum and openssl.
#include <cstdio>

#include <QString>

#include "update/FileMD5.h"

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString digest = GetFileMD5(QString::fromLocal8Bit(argv[i]));
        if (digest.isEmpty()) {
            std::fprintf(stderr, "md5files: %s: cannot be read\n", argv[i]);
            ++failures;
            continue;
        }
        std::printf("%s  %s\n", digest.toLatin1().constData(), argv[i]);
    }
    return failures ? 1 : 0;
}
