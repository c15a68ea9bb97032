#pragma once

#include "platform/PreferenceStore.h"

// A preference backend in memory: what a test puts in `stored` is what the store loads,
// and every save lands there too.
class MemoryPreferenceBackend final : public pelmora::PreferenceBackend {
public:
    struct State {
        QJsonObject stored;
        int saves = 0;
    };

    explicit MemoryPreferenceBackend(std::shared_ptr<State> state = std::make_shared<State>())
        : m_state(std::move(state))
    {
    }

    LoadResult load() override
    {
        if (m_state->stored.isEmpty())
            return {LoadStatus::Missing, {}, {}};
        return {LoadStatus::Loaded, m_state->stored, {}};
    }
    std::expected<void, QString> save(const QJsonObject &values) override
    {
        m_state->stored = values;
        ++m_state->saves;
        return {};
    }
    QString location() const override { return QStringLiteral("memory"); }

    // A store over a fresh memory backend, with the program's defaults registered.
    static std::unique_ptr<pelmora::PreferenceStore> makeStore(std::shared_ptr<State> state = std::make_shared<State>());

private:
    std::shared_ptr<State> m_state;
};
