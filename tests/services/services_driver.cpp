// services_driver: a small program over the services library for the crash test. It starts the
// analytics facade as the game does (an engine, a scene object with StatsWrapper), with the data
// folder and settings file it is given, and
//   services_driver DIR SETTINGS track N   tracks N numbered events, prints "stored" once the
//                                          writer has them on disk, then keeps running;
//   services_driver DIR SETTINGS resume    only starts, so the outbox of an earlier run is sent.
// Either way it runs frames until its standard input closes, then quits as the game does.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/engine.h"
#include "services/services_launch.h"
#include "services/stats_wrapper.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: services_driver DIR SETTINGS track N | resume\n");
        return 2;
    }
    Korvel::ServicesLaunch::Set({argv[1], argv[2]});
    const std::string mode = argv[3];
    {
        anvil::Engine engine;
        anvil::GameObject& go = engine.createObject("Services");
        go.addComponent<Korvel::StatsWrapper>();
        engine.step(1.0f / 60);
        if (mode == "track" && argc > 4) {
            const int n = std::atoi(argv[4]);
            for (int i = 0; i < n; ++i)
                Korvel::StatsWrapper::Track(Korvel::TrackId::LevelStart,
                                            Korvel::StatsWrapper::Properties{{"n", std::to_string(i)}});
            while (Korvel::StatsWrapper::Delivery().stored < n)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::printf("stored\n");
            std::fflush(stdout);
        }
        for (;;) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char buf[64];
                if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
            }
            engine.step(1.0f / 60);
        }
    }
    return 0;
}
