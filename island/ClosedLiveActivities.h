#pragma once

#include "core/PreferenceEnums.h"
#include "core/SneakPeek.h"

#include <QColor>

// What the top row of the island shows, worked out from the state it reads: which live
// activity fills the closed island's sides, which indicator hangs below it, and the sizes
// of their parts. Pure, so that the precedence can be tested without a display.
struct ClosedRowInputs {
    double closedWidth = 0;  // the closed island's width
    double closedHeight = 0; // its effective height
    bool closed = true;
    bool hideOnClosed = false;
    SneakPeek sneakPeek;
    ExpandedItem expandingView;
    bool isPlaying = false;
    bool isPlayerIdle = true;
    bool musicLiveActivityEnabled = true;
    double gestureProgress = 0;
    QColor averageColor = Qt::white;
    // Preferences.
    bool showPowerStatusNotifications = true;
    bool inlineHUD = false;
    SneakPeekStyle sneakPeekStyle = SneakPeekStyle::standard;
    bool coloredSpectrogram = true;
    bool playerColorTinting = true;
    bool showNotHumanFace = false;
    bool useMusicVisualizer = true;
};

struct ClosedRowLayout {
    enum class Main { battery, inlineHUD, music, face, header, clear };
    enum class Indicator { none, systemEvent, trackPeek };

    Main main = Main::clear;
    Indicator indicator = Indicator::none;
    double height = 0;        // of the main row
    double wing = 0;          // side of the square artwork and face wings
    double middleWidth = 0;   // the black middle of the music row, the face or the battery row
    double visualizerWidth = 0;
    bool trackTextsShown = false; // title and artist in the music row's middle
    double trackTextOpacity = 0;
    QColor trackColor = Qt::gray;     // the spectrum's and the inline texts' colour
    QColor trackPeekColor = Qt::gray; // the track sneak peek's text colour
};

ClosedRowLayout closedRowLayout(const ClosedRowInputs &in);
