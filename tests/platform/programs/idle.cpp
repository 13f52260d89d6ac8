// A process for tests to find and end: sleeps for the seconds of its first argument (60
// when none is given), then exits with status 0.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
