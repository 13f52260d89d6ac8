// Another launcher as far as the single-instance link is concerned.
//   link_peer hold    waits for a line on its input, opens or creates the link, prints its
//                     role (0 Created, 1 Opened, ...) and keeps the link until its input ends.
//   link_peer second  runs the host's start on the link: when another launcher holds it,
//                     hands over "Show", and prints "closed" once WM_CLOSE arrives; exits 3
//                     if it found itself first.
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "framework/MessageTarget.h"
#include "login/InstanceLink.h"

namespace {

class Host : public CMessageTarget {
protected:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_CLOSE) {
            std::printf("closed\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    InstanceLink link;
    if (mode == "hold") {
        std::string line;
        std::getline(std::cin, line);
        std::printf("%d\n", static_cast<int>(link.OpenOrCreateLink()));
        std::fflush(stdout);
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (mode == "second") {
        Host host;
        if (link.Start(host))
            return 3;
        return app.exec();
    }
    return 2;
}
