// Finds the default sound device as the application does, where every new
// thread runs late (late_thread_starts.h), and ends once every thread it
// started has ended: one that ran after what it uses was freed ends the
// process before that. Says the device's name; exit status 0 where one was
// found, 1 where none was, 2 where a thread had not ended within a minute.

#include "platform/audioengine/audio_output.h"
#include "tests/platform/audioengine/late_thread_starts.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main() {
    using namespace std::chrono_literals;
    // A JACK server of the machine, where one runs, is not reached: JACK is
    // tried as where none runs.
    const std::string server = "zov-no-such-server-" + std::to_string(::getpid());
    if (::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1) != 0) {
        std::perror("JACK_DEFAULT_SERVER");
        return 2;
    }
    const auto device = platform::audioengine::defaultSoundDevice();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!zov::test::everyLateThreadHasEnded()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::puts("a thread has not ended within a minute");
            return 2;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::printf("the device: %s\n", device ? device->name.c_str() : "none");
    return device ? 0 : 1;
}
