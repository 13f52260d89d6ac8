#include "app/ui/CLauncherApp.h"

int main(int argc, char** argv)
{
    CLauncherApp app(argc, argv);
    if (!app.InitInstance())
        return app.ExitInstance(0);
    return app.ExitInstance(app.exec());
}
