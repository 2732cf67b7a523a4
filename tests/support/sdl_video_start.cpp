// Starts SDL's video on the display the environment names, as a program
// that shows a window starts it, and says how it went: "started" (status
// 0), or "refused: " and SDL's reason (status 2). A start that ends the
// process says neither.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::string said = started ? "started\n" : "refused: " + std::string(SDL_GetError()) + "\n";
    const bool written = std::fputs(said.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    // Ended here, SDL left as it is: what the window system's libraries
    // keep while they are loaded is not reported as lost by a leak checker
    // as the process ends.
    std::_Exit(!written ? 1 : started ? 0 : 2);
}
