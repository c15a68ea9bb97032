/*
 * Keeps one player view stretched over the container and in step with the stored visualizer. Each
 * preference change reaches follow(), which turns the record into a choice, replaces the player if
 * needed and passes it the URL and speed.
 */
#include "island/VisualizerAnimationContainer.h"

#include "core/PreferenceKeys.h"
#include "platform/PreferenceStore.h"

VisualizerChoice visualizerChoice(const std::optional<CustomVisualizer> &selected)
{
    if (!selected)
        return {VisualizerAnimationLoader::defaultAnimationUrl(), 1.0, false};
    return {selected->url, selected->speed, true};
}

VisualizerAnimationContainer::VisualizerAnimationContainer(pelmora::PreferenceStore *preferences,
                                                           VisualizerAnimationLoader *loader, pelmora::Clock &clock,
                                                           QWidget *parent)
    : QWidget(parent), m_loader(loader), m_clock(clock)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    preferences->observe(PreferenceKeys::selectedVisualizer, this,
                         [this](const std::optional<CustomVisualizer> &selected) { follow(selected); });
}

void VisualizerAnimationContainer::follow(const std::optional<CustomVisualizer> &selected)
{
    const VisualizerChoice choice = visualizerChoice(selected);
    // Compares with the previous choice, so m_choice may only be overwritten after this test.
    if (!m_player || choice.custom != m_choice.custom) {
        delete m_player;
        m_player = new VisualizerPlayerView(m_loader, m_clock, this);
        // A new child gets no resize from its parent and stays hidden if the parent is already
        // visible, so both are set here.
        m_player->setGeometry(rect());
        m_player->show();
    }
    m_choice = choice;
    m_player->setAnimation(choice.url, choice.speed);
}

void VisualizerAnimationContainer::resizeEvent(QResizeEvent *event)
{
    // A resize can arrive before follow() has made the first player.
    if (m_player)
        m_player->setGeometry(rect());
    QWidget::resizeEvent(event);
}
