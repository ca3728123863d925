#pragma once
// The camera part of a capture screen as a value: whether its camera is starting, the picture's
// texture, or the text of why there is none; and what a start gave.

#include <QString>

#include <optional>

// What a capture screen's camera was asked to start gave: the picture, or why there is none.
struct ScreenCamera {
    bool abandoned = false; // the screen went meanwhile: nothing to show
    std::optional<qint64> textureId;
    std::optional<QString> error;
};

// What the camera part of a capture screen shows: the ring while its camera starts, then the
// picture or the text of why there is none.
struct CameraShown {
    bool loading = true;
    std::optional<qint64> textureId;
    std::optional<QString> error;

    void restart()
    {
        loading = true;
        error.reset();
    }
    void settle(const ScreenCamera &started)
    {
        loading = false;
        if (started.textureId)
            textureId = started.textureId;
        error = started.error;
    }
};
