#include "core/Crossfade.h"

Crossfade::Crossfade(pelmora::Clock &clock, Spring::Parameters parameters, QObject *parent)
    : QObject(parent), m_spring(new Spring(clock, 1, this)), m_parameters(parameters)
{
    m_spring->jumpTo({1});
    connect(m_spring, &Spring::valuesChanged, this, &Crossfade::progressed);
}

void Crossfade::restart(bool animated)
{
    if (!animated) {
        m_spring->jumpTo({1});
        emit progressed();
        return;
    }
    m_spring->jumpTo({0});
    m_spring->animateTo({1}, m_parameters);
}
