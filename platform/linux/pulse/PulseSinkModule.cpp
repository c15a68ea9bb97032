// The PulseAudio side of the volume: a threaded libpulse main loop that follows the server's
// default sink. Built as a module of its own so that libpulse (and what it pulls in: its
// common library, libsndfile and codecs) is mapped only once the volume is wanted.
#include "platform/linux/PulseSink.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace pelmora {
namespace {

// Requests whose answer we take through their callback (or do not need).
void release(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

float levelOf(const pa_cvolume &volume)
{
    if (volume.channels == 0)
        return 0;
    uint64_t sum = 0;
    for (unsigned i = 0; i < volume.channels; ++i)
        sum += volume.values[i];
    return float(double(sum) / volume.channels / PA_VOLUME_NORM);
}

// The channels scaled so that their mean is `level` of the normal volume, none above the
// normal volume or, past it already, above the loudest channel: a channel that would go over
// is held there and the others make up the difference, in their proportions. Channels that
// are all silent rise together.
pa_cvolume scaled(const pa_cvolume &from, float level)
{
    pa_cvolume to = from;
    const unsigned n = from.channels;
    if (n == 0)
        return to;
    // The highest a channel may go.
    const double highest = std::max<double>(PA_VOLUME_NORM, pa_cvolume_max(&from));
    double wanted = double(level) * PA_VOLUME_NORM * n; // the sum of the channels
    bool held[PA_CHANNELS_MAX] = {};
    for (unsigned round = 0; round < n; ++round) {
        double freeSum = 0;
        unsigned freeCount = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (!held[i]) {
                freeSum += from.values[i];
                ++freeCount;
            }
        }
        if (freeCount == 0)
            break;
        bool holdMore = false;
        for (unsigned i = 0; i < n; ++i) {
            if (held[i])
                continue;
            const double v = freeSum > 0 ? from.values[i] * wanted / freeSum : wanted / freeCount;
            if (v > highest) {
                held[i] = true;
                wanted -= highest;
                holdMore = true;
            }
        }
        if (holdMore)
            continue;
        for (unsigned i = 0; i < n; ++i) {
            if (!held[i]) {
                const double v = freeSum > 0 ? from.values[i] * wanted / freeSum : wanted / freeCount;
                to.values[i] = pa_volume_t(std::lround(std::clamp(v, 0.0, highest)));
            }
        }
        break;
    }
    for (unsigned i = 0; i < n; ++i) {
        if (held[i])
            to.values[i] = pa_volume_t(highest);
    }
    return to;
}

class ThreadedPulseSink final : public PulseSink {
public:
    explicit ThreadedPulseSink(const Options &options)
        : m_clientName(options.clientName ? options.clientName : ""),
          m_firstRetryMs(std::max(1, options.firstRetryMs)),
          m_longestRetryMs(std::max(m_firstRetryMs, options.longestRetryMs)),
          m_changed(options.changed),
          m_retryMs(m_firstRetryMs)
    {
    }

    bool start()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        m_api = pa_threaded_mainloop_get_api(m_loop);
        pa_threaded_mainloop_set_name(m_loop, "pelmora-pulse");
        pa_threaded_mainloop_lock(m_loop);
        connect();
        pa_threaded_mainloop_unlock(m_loop);
        return pa_threaded_mainloop_start(m_loop) == 0;
    }

    ~ThreadedPulseSink() override
    {
        if (!m_loop)
            return;
        // Stopping joins the loop's thread: no callback runs after this.
        pa_threaded_mainloop_stop(m_loop);
        if (m_retry)
            m_api->time_free(m_retry);
        dropContext();
        pa_threaded_mainloop_free(m_loop);
    }

    PulseSinkState state() const override
    {
        std::lock_guard lock(m_stateMutex);
        return m_state;
    }

    bool setVolume(float level) override
    {
        pa_threaded_mainloop_lock(m_loop);
        // Past the normal full volume only as far as the output is already: a step down
        // from there.
        level = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, std::max(1.0f, levelOf(m_volume)));
        const bool sent = m_context && m_sinkIndex != PA_INVALID_INDEX;
        if (sent) {
            m_volume = scaled(m_volume, level);
            release(pa_context_set_sink_volume_by_index(m_context, m_sinkIndex, &m_volume, nullptr, nullptr));
            wrote();
            std::lock_guard lock(m_stateMutex);
            m_state.volume = level;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return sent;
    }

    bool setMuted(bool muted) override
    {
        pa_threaded_mainloop_lock(m_loop);
        const bool sent = m_context && m_sinkIndex != PA_INVALID_INDEX;
        if (sent) {
            m_muted = muted;
            release(pa_context_set_sink_mute_by_index(m_context, m_sinkIndex, muted, nullptr, nullptr));
            wrote();
            std::lock_guard lock(m_stateMutex);
            m_state.muted = muted;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return sent;
    }

private:
    // A sink query in flight. Replies come in the order the queries went out.
    struct Query {
        std::string sink;
        uint64_t writes; // our writes before it went out
    };

    // Everything below runs on the loop's thread, or under its lock.

    void connect()
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, m_clientName.c_str());
        m_context = pa_context_new_with_proplist(m_api, m_clientName.c_str(), props);
        pa_proplist_free(props);
        if (!m_context) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(m_context, &ThreadedPulseSink::onContextState, this);
        // A context that fails at once has already called back and scheduled its retry.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    // Lets go of the context. Never from inside one of its own callbacks: the retry does it.
    void dropContext()
    {
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    // The server went away or could not be reached: no device until it is back.
    void lost()
    {
        forgetSink();
        m_defaultSink.clear();
        scheduleRetry();
    }

    void scheduleRetry()
    {
        if (m_retry)
            return;
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(m_retryMs) * PA_USEC_PER_MSEC);
        m_retry = m_api->time_new(m_api, &when, &ThreadedPulseSink::onRetry, this);
        m_retryMs = std::min(m_retryMs * 2, m_longestRetryMs);
    }

    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
    {
        auto *sink = static_cast<ThreadedPulseSink *>(self);
        api->time_free(event);
        sink->m_retry = nullptr;
        sink->dropContext();
        sink->connect();
    }

    static void onContextState(pa_context *context, void *self)
    {
        auto *sink = static_cast<ThreadedPulseSink *>(self);
        if (context != sink->m_context)
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            sink->ready();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            sink->lost();
            break;
        default:
            break;
        }
    }

    void ready()
    {
        m_retryMs = m_firstRetryMs;
        m_queries.clear();
        pa_context_set_subscribe_callback(m_context, &ThreadedPulseSink::onEvent, this);
        release(pa_context_subscribe(
            m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr));
        askServer();
    }

    void askServer() { release(pa_context_get_server_info(m_context, &ThreadedPulseSink::onServerInfo, this)); }

    void askSink()
    {
        pa_operation *query =
            pa_context_get_sink_info_by_name(m_context, m_defaultSink.c_str(), &ThreadedPulseSink::onSinkInfo, this);
        if (!query)
            return; // the connection is going; its end resets everything
        m_queries.push_back({m_defaultSink, m_writes});
        pa_operation_unref(query);
    }

    static void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *self)
    {
        auto *sink = static_cast<ThreadedPulseSink *>(self);
        if (context != sink->m_context)
            return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // The default sink may have changed (switched, or a device plugged in or out).
            sink->askServer();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if (index == sink->m_sinkIndex && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
                sink->askSink();
            } else if (index == sink->m_sinkIndex && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                // Ours went: whatever the default's name is now, it is asked about afresh.
                sink->m_sinkIndex = PA_INVALID_INDEX;
                sink->askServer();
            } else if (kind == PA_SUBSCRIPTION_EVENT_NEW && sink->m_sinkIndex == PA_INVALID_INDEX) {
                sink->askServer(); // one came while we had none
            }
        }
    }

    static void onServerInfo(pa_context *context, const pa_server_info *info, void *self)
    {
        auto *sink = static_cast<ThreadedPulseSink *>(self);
        if (context != sink->m_context || !info)
            return;
        const std::string name = info->default_sink_name ? info->default_sink_name : "";
        if (name.empty()) {
            sink->m_defaultSink.clear();
            sink->forgetSink();
            return;
        }
        if (name == sink->m_defaultSink && sink->m_sinkIndex != PA_INVALID_INDEX)
            return;
        sink->m_defaultSink = name;
        sink->askSink();
    }

    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self)
    {
        auto *sink = static_cast<ThreadedPulseSink *>(self);
        if (context != sink->m_context || sink->m_queries.empty())
            return;
        const Query &query = sink->m_queries.front();
        // A reply to a query that went out before our last write may predate the write; the
        // write sent a query of its own. One for a sink that is no longer the default is old too.
        const bool current = query.writes == sink->m_writes && query.sink == sink->m_defaultSink;
        if (eol == 0 && info && current)
            sink->heard(*info);
        if (eol != 0) {
            if (eol < 0 && current)
                sink->forgetSink(); // the default names a sink that is not there
            sink->m_queries.pop_front();
        }
    }

    void heard(const pa_sink_info &info)
    {
        const bool sameSink = info.index == m_sinkIndex;
        const bool sameVolume = sameSink && pa_cvolume_equal(&info.volume, &m_volume);
        const bool sameMute = sameSink && bool(info.mute) == m_muted;
        m_sinkIndex = info.index;
        m_volume = info.volume;
        m_muted = info.mute;
        if (sameVolume && sameMute)
            return;
        // Channels as we last knew them keep the level we wrote, not its rounding to the
        // server's steps.
        float level = levelOf(info.volume);
        if (sameVolume) {
            std::lock_guard lock(m_stateMutex);
            level = m_state.volume;
        }
        publish({true, level, bool(info.mute)});
    }

    void forgetSink()
    {
        m_sinkIndex = PA_INVALID_INDEX;
        m_volume = {};
        m_muted = false;
        publish({});
    }

    // Our write went out: the replies to queries sent before it are stale, and a query of
    // our own after it tells whether the server took the write as it was meant.
    void wrote()
    {
        ++m_writes;
        askSink();
    }

    void publish(const PulseSinkState &state)
    {
        {
            std::lock_guard lock(m_stateMutex);
            if (m_state == state)
                return;
            m_state = state;
        }
        if (m_changed)
            m_changed();
    }

    const std::string m_clientName;
    const int m_firstRetryMs;
    const int m_longestRetryMs;
    const ChangeCallback m_changed;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_context *m_context = nullptr;
    pa_time_event *m_retry = nullptr;
    int m_retryMs;

    // The default sink: its name as the server gave it, and, once it answered about it, its
    // index and raw state (what our writes start from and what its echoes are compared with).
    std::string m_defaultSink;
    uint32_t m_sinkIndex = PA_INVALID_INDEX;
    pa_cvolume m_volume{};
    bool m_muted = false;
    uint64_t m_writes = 0;
    std::deque<Query> m_queries;

    mutable std::mutex m_stateMutex;
    PulseSinkState m_state;
};

} // namespace
} // namespace pelmora

extern "C" __attribute__((visibility("default"))) pelmora::PulseSink *
pelmora_pulse_sink_create_1(const pelmora::PulseSink::Options *options)
{
    auto sink = new pelmora::ThreadedPulseSink(*options);
    if (!sink->start()) {
        delete sink;
        return nullptr;
    }
    return sink;
}
