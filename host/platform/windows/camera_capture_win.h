#pragma once
// The host's camera on Windows, without Qt: DirectShow finds a video input by its friendly
// name and streams it through a sample grabber into a null renderer; every sample becomes a
// top-down RGBA frame in one of the session's frame buffers, which the preview reads in place.
// The session counts the deliveries for the diagnostics.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace wincam {

// The engine's texture side, as the host sees it.
class TextureRegistrar {
public:
    virtual ~TextureRegistrar() = default;
    // Registers a pixel-buffer texture; the id, or a negative number on failure.
    virtual int64_t RegisterTexture() = 0;
    virtual void UnregisterTexture(int64_t id) = 0;
    // On the streaming thread, with the frame lock held, right after a frame was converted.
    virtual void MarkFrameAvailable(int64_t id) = 0;
};

// The pixels of one converted frame: width x height x 4 bytes, rows top to bottom, no padding,
// bytes R, G, B, A. The session holds one reference and every reader of the frame one more;
// a buffer is written only while the session's is the only one, and freed with the last.
class FrameBuffer {
public:
    explicit FrameBuffer(size_t bytes) : m_rgba(bytes, 0) {}
    FrameBuffer(const FrameBuffer &) = delete;
    FrameBuffer &operator=(const FrameBuffer &) = delete;

    const uint8_t *data() const { return m_rgba.data(); }
    uint8_t *data() { return m_rgba.data(); }
    size_t size() const { return m_rgba.size(); }
    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // From any thread.
    void release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    bool isRead() const { return m_refs.load(std::memory_order_acquire) > 1; }

private:
    ~FrameBuffer() = default;
    std::vector<uint8_t> m_rgba;
    std::atomic<int> m_refs{1};
};

// Enough that the conversion always finds one that no reader holds: the newest frame, one the
// preview still draws and one on its way to it.
inline constexpr int kFrameBuffers = 4;

// Shared by the session, the grabber's streaming thread and the readers of the preview.
struct CameraFrameState {
    CameraFrameState() = default;
    ~CameraFrameState();
    CameraFrameState(const CameraFrameState &) = delete;
    CameraFrameState &operator=(const CameraFrameState &) = delete;

    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    int stride = 0;
    bool bottomUp = true;
    std::recursive_mutex lock; // the streaming thread's MarkFrameAvailable reads under it again
    FrameBuffer *buffers[kFrameBuffers] = {};
    int newest = -1; // the buffer of the newest complete frame
    bool frameReady = false;
    uint64_t samples = 0;
    uint64_t dropped = 0;
    uint64_t lastLength = 0;
    uint64_t expected = 0;
    TextureRegistrar *registrar = nullptr;
    int64_t textureId = -1;
};

// Sizes the frame buffers for width x height (once per start; buffers of that size are kept).
// Takes the frame lock.
void SizeFrameBuffers(CameraFrameState &state);

// The streaming thread's work for one delivered sample (B, G, R(, X) rows, bottom-up or not,
// padded to the stride or not): counts it and converts it into a frame buffer that no reader
// holds; true when a frame was converted. A delivery shorter than a frame, one before the size
// is known, or one that finds every buffer read is dropped. Allocates nothing. Takes the frame
// lock itself.
bool ConvertSample(CameraFrameState &state, const uint8_t *data, long length);

// The newest frame, retained for the caller (who releases it when done), with its size; null
// without a ready frame. The session does not write it while it is held.
FrameBuffer *AcquireNewestFrame(CameraFrameState &state, int *width, int *height);

std::vector<std::string> EnumerateCameras();

struct CameraDiagnostics {
    std::string device, pin, format;
    int width = 0, height = 0, bpp = 0, stride = 0;
    bool bottomUp = false;
    uint64_t samples = 0, dropped = 0, lastLength = 0, expected = 0;
    bool frameReady = false, running = false;
    std::string setFormat, graphState, events;
};

// The connected format's bitmap header as the grabber reports it: a positive height is a
// bottom-up frame.
struct ConnectedFormat {
    std::string kind; // "VideoInfo", "VideoInfo2" or "unknown"
    int width = 0;
    int height = 0;
    int bitCount = 0;
};

class CameraCapture {
public:
    CameraCapture();
    ~CameraCapture();
    CameraCapture(const CameraCapture &) = delete;
    CameraCapture &operator=(const CameraCapture &) = delete;

    // Stops a running session first; true and the texture id when the device streams.
    bool Start(const std::string &deviceName, TextureRegistrar *registrar, int64_t *textureId);
    // A session without a device whose samples the caller delivers through ConvertSample, as the
    // graph's streaming thread delivers them: what follows the rendered graph (the connected
    // format, the buffers, the texture, the counters) is the device session's.
    bool StartFed(const std::string &deviceName, const std::string &pin, const ConnectedFormat &format,
                  TextureRegistrar *registrar, int64_t *textureId);
    void Stop();
    void FillCameraDiagnostics(CameraDiagnostics &record);
    bool running() const;

    CameraFrameState &frameState();

private:
    struct State;
    State *m_state;
    void applyConnectedFormat(const ConnectedFormat &format);
    bool attachFrames(TextureRegistrar *registrar);
};

} // namespace wincam
