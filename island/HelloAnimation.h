#pragma once

#include "island/GlowingSnake.h"
#include "platform/Clock.h"

#include <functional>
#include <memory>

// The first-launch greeting: "hello" written in a glowing, colour-graded line that grows
// along the lettering and is then eaten from its tail. It starts when first shown: still
// for 0.6 s, then 4.0 s eased to the end, then onFinish. Hidden or destroyed earlier, it
// calls onFinish at once, so the island never waits for a greeting nobody sees.
class HelloAnimation : public GlowingSnake {
    Q_OBJECT
public:
    explicit HelloAnimation(pelmora::Clock &clock, QWidget *parent = nullptr);
    ~HelloAnimation() override;

    // Called once when the greeting is over.
    void setOnFinish(std::function<void()> onFinish) { m_onFinish = std::move(onFinish); }
    bool isFinished() const { return m_finished; }

    static constexpr std::chrono::milliseconds wait{600};
    static constexpr std::chrono::milliseconds duration{4000};
    // The progress `elapsed` after the view came on screen.
    static double progressAt(std::chrono::milliseconds elapsed);
    // The gradient the line is painted with, leading to trailing edge across `width`.
    static QLinearGradient gradient(double width);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void frame();
    void finish();

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::Timer> m_timer;
    std::optional<std::chrono::milliseconds> m_shownAt;
    bool m_finished = false;
    std::function<void()> m_onFinish;
};
