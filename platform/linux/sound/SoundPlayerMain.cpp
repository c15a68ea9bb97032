// Plays one sound through libcanberra and ends when it has been heard: the program's sound
// played once a run (the launch sound) goes through this, so that libcanberra, the sound
// server's client library and the decoders behind them are mapped in a process that is gone
// a second later, never in the island (platform/linux/ChildProcessSoundPlayer.h).
//
//   pelmora-sound-player FILE EVENT-ID DESCRIPTION APPLICATION-NAME APPLICATION-ID ICON DRIVER...
//
// Writes "started" on its standard output once a sound server took the sound, and exits 0
// when it ended; otherwise exits 1 with one line on its standard error saying why (2: wrong
// arguments). Ends itself after 60 seconds, whatever still plays.

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr auto kLongestSound = std::chrono::seconds(60);

struct Ending {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int code = CA_SUCCESS;
};

void soundEnded(ca_context *, uint32_t, int code, void *userdata)
{
    auto *ending = static_cast<Ending *>(userdata);
    std::lock_guard lock(ending->mutex);
    ending->done = true;
    ending->code = code;
    ending->ended.notify_all();
}

// ALSA's own error printer writes to standard error each time libcanberra tries its ALSA
// driver without a card; its failure comes back as an error code, said in one line.
void ignoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsaErrors()
{
    using ErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
    if (void *alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL))
        if (auto set = reinterpret_cast<int (*)(ErrorHandler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(ignoreAlsaError);
}

ca_context *open(const char *driver, char **argv, int *code)
{
    ca_context *c = nullptr;
    if ((*code = ca_context_create(&c)) != CA_SUCCESS)
        return nullptr;
    ca_proplist *props = nullptr;
    if (ca_proplist_create(&props) == CA_SUCCESS) {
        const auto set = [props](const char *key, const char *value) {
            if (*value)
                ca_proplist_sets(props, key, value);
        };
        set(CA_PROP_APPLICATION_NAME, argv[4]);
        set(CA_PROP_APPLICATION_ID, argv[5]);
        set(CA_PROP_APPLICATION_ICON_NAME, argv[6]);
        ca_context_change_props_full(c, props);
        ca_proplist_destroy(props);
    }
    *code = ca_context_set_driver(c, driver);
    if (*code == CA_SUCCESS)
        *code = ca_context_open(c);
    if (*code == CA_SUCCESS)
        return c;
    ca_context_destroy(c);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s FILE EVENT-ID DESCRIPTION APPLICATION-NAME APPLICATION-ID ICON DRIVER...\n",
                     argv[0]);
        return 2;
    }
    silenceAlsaErrors();
    ca_proplist *props = nullptr;
    if (ca_proplist_create(&props) != CA_SUCCESS) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    const auto set = [props](const char *key, const char *value) {
        if (*value)
            ca_proplist_sets(props, key, value);
    };
    set(CA_PROP_MEDIA_FILENAME, argv[1]);
    set(CA_PROP_EVENT_ID, argv[2]);
    set(CA_PROP_EVENT_DESCRIPTION, argv[3]);
    set(CA_PROP_MEDIA_ROLE, "event");

    // Each driver in turn, until one plays it (ALSA finds out only at play whether it can).
    std::string failures;
    Ending ending;
    for (int driver = 7; driver < argc; ++driver) {
        int code = CA_SUCCESS;
        ca_context *c = open(argv[driver], argv, &code);
        if (c) {
            code = ca_context_play_full(c, 1, props, &soundEnded, &ending);
            if (code == CA_SUCCESS) {
                std::fputs("started\n", stdout);
                std::fflush(stdout);
                std::unique_lock lock(ending.mutex);
                const bool heard = ending.ended.wait_for(lock, kLongestSound, [&] { return ending.done; });
                const int ended = ending.code;
                lock.unlock();
                // A sound past its time is cut off as the context goes.
                ca_context_destroy(c);
                ca_proplist_destroy(props);
                if (heard && ended != CA_SUCCESS && ended != CA_ERROR_CANCELED) {
                    std::fprintf(stderr, "%s\n", ca_strerror(ended));
                    return 1;
                }
                return 0;
            }
            ca_context_destroy(c);
        }
        if (!failures.empty())
            failures += "; ";
        failures += std::string(argv[driver]) + ": " + ca_strerror(code);
    }
    ca_proplist_destroy(props);
    std::fprintf(stderr, "no sound server played it (%s)\n", failures.c_str());
    return 1;
}
