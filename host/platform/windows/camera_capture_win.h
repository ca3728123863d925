#pragma once
// The host's camera on Windows, without Qt: DirectShow finds a video input by its friendly
// name and streams it through a sample grabber into a null renderer; every sample becomes a
// top-down RGBA frame under the frame lock, which a texture of the engine reads for the
// preview; a capture encodes the newest frame as a JPEG (quality 90, at most 20 MiB) with GDI+.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace wincam {

enum CaptureErrorCode : int {
    kCaptureNone = 0,
    kCaptureNotRunning = 1,
    kCaptureNoFrame = 2,
    kCaptureGdiplusInit = 3,
    kCaptureBitmapCreate = 4,
    kCaptureNoJpegEncoder = 5,
    kCaptureStreamCreate = 6,
    kCaptureEncode = 7,
    kCaptureTooLarge = 8,
    kCaptureRead = 9,
};
const char *CaptureErrorName(int code);

inline constexpr uint64_t kMaxJpegBytes = 20971520; // 20 MiB; exactly this is accepted
// kCaptureNone, kCaptureEncode for nothing, kCaptureTooLarge above the limit.
int CheckJpegSize(uint64_t size);

// The engine's texture side, as the host sees it.
class TextureRegistrar {
public:
    virtual ~TextureRegistrar() = default;
    // Registers a pixel-buffer texture; the id, or a negative number on failure.
    virtual int64_t RegisterTexture() = 0;
    virtual void UnregisterTexture(int64_t id) = 0;
    virtual void MarkFrameAvailable(int64_t id) = 0;
};

// Shared by the session, the grabber's streaming thread and the texture's copy callback.
struct CameraFrameState {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    int stride = 0;
    bool bottomUp = true;
    std::recursive_mutex lock; // released by the engine's release callback on the same thread
    std::vector<uint8_t> rgba;
    bool frameReady = false;
    uint64_t samples = 0;
    uint64_t dropped = 0;
    uint64_t lastLength = 0;
    uint64_t expected = 0;
    TextureRegistrar *registrar = nullptr;
    int64_t textureId = -1;
};

// The streaming thread's work for one delivered sample (B, G, R(, X) rows, bottom-up or not);
// true when a frame was converted. Takes the frame lock itself.
bool ConvertSample(CameraFrameState &state, const uint8_t *data, long length);

// The texture's copy callback: the newest frame with the lock held (the caller releases it
// through ReleasePixelBuffer), or null without a ready frame.
const uint8_t *CopyPixelBuffer(CameraFrameState &state, int *width, int *height);
void ReleasePixelBuffer(CameraFrameState &state);

// GDI+: the JPEG of an RGBA frame at quality 90; kCaptureNone or the error code.
int EncodeRgbaAsJpeg(const uint8_t *rgba, int width, int height, std::vector<uint8_t> &jpeg);

std::vector<std::string> EnumerateCameras();

struct CameraDiagnostics {
    std::string device, pin, format;
    int width = 0, height = 0, bpp = 0, stride = 0;
    bool bottomUp = false;
    uint64_t samples = 0, dropped = 0, lastLength = 0, expected = 0;
    bool frameReady = false, running = false;
    std::string setFormat, graphState, events;
};

class CameraCapture {
public:
    CameraCapture();
    ~CameraCapture();
    CameraCapture(const CameraCapture &) = delete;
    CameraCapture &operator=(const CameraCapture &) = delete;

    // Stops a running session first; true and the texture id when the device streams.
    bool Start(const std::string &deviceName, TextureRegistrar *registrar, int64_t *textureId);
    void Stop();
    // Waits up to rounds x interval for a frame, then encodes it; kCaptureNone or the code.
    int CaptureJpeg(std::vector<uint8_t> &jpeg, int *width, int *height);
    void FillCameraDiagnostics(CameraDiagnostics &record);
    bool running() const;

    CameraFrameState &frameState();
    // Tests shorten the wait (25 rounds of 100 ms by default).
    void SetFrameWait(int rounds, int intervalMs);

private:
    struct State;
    State *m_state;
};

} // namespace wincam
