#pragma once

// The settings window.
class SettingsPresenter {
public:
    virtual ~SettingsPresenter() = default;
    virtual void showWindow() = 0;
};
