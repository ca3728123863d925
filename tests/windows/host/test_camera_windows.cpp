// The Windows camera under wine: enumeration and the "no camera" paths, and the conversion of
// delivered samples into the frame buffers the preview reads.
#include "host/platform/windows/camera_capture_win.h"

#include "wine_check.h"

#include <windows.h>

#include <objbase.h>

#include <cstring>
#include <vector>

using namespace wincam;

namespace {

struct RecordingRegistrar : TextureRegistrar {
    int registered = 0;
    int unregistered = 0;
    int frames = 0;
    int64_t RegisterTexture() override { return ++registered; }
    void UnregisterTexture(int64_t) override { ++unregistered; }
    void MarkFrameAvailable(int64_t) override { ++frames; }
};

// A 4 x 2 picture: top row red, green, blue, white; bottom row black, grey, yellow, cyan.
const uint8_t kTopDown[2][4][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}},
                                   {{0, 0, 0}, {128, 128, 128}, {255, 255, 0}, {0, 255, 255}}};

// The picture as a source delivers it: B, G, R(, X), rows bottom-up or not, padded to `stride`.
std::vector<uint8_t> sourceBytes(int bpp, bool bottomUp, int stride)
{
    std::vector<uint8_t> out(size_t(stride) * 2, 0xEE);
    for (int row = 0; row < 2; ++row) {
        const int srcRow = bottomUp ? 1 - row : row;
        uint8_t *p = out.data() + size_t(srcRow) * size_t(stride);
        for (int x = 0; x < 4; ++x) {
            p[0] = kTopDown[row][x][2];
            p[1] = kTopDown[row][x][1];
            p[2] = kTopDown[row][x][0];
            if (bpp == 4)
                p[3] = 0;
            p += bpp;
        }
    }
    return out;
}

bool isPicture(const FrameBuffer *buffer)
{
    if (!buffer || buffer->size() != 4 * 2 * 4)
        return false;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x) {
            const uint8_t *p = buffer->data() + (row * 4 + x) * 4;
            if (p[0] != kTopDown[row][x][0] || p[1] != kTopDown[row][x][1] || p[2] != kTopDown[row][x][2] || p[3] != 255)
                return false;
        }
    return true;
}

void noCamera()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::vector<std::string> cameras = EnumerateCameras();
    CHECK(cameras.empty()); // wine has no video input
    CameraCapture capture;
    RecordingRegistrar registrar;
    int64_t id = 7;
    CHECK(!capture.Start("Integrated Camera", &registrar, &id));
    CHECK_EQ(id, int64_t(-1));
    CHECK(!capture.running());
    CHECK_EQ(registrar.registered, 0);
    CHECK(!capture.Start("x", nullptr, &id));
    CameraDiagnostics d;
    capture.FillCameraDiagnostics(d);
    CHECK(!d.running);
    CHECK(d.pin.empty());
    CHECK(d.graphState.empty());
    CHECK_EQ(d.samples, uint64_t(0));
    capture.Stop();
    capture.Stop(); // harmless twice
    CoUninitialize();
}

// The newest frame, held and let go again as the preview does.
bool newestIsPicture(CameraFrameState &state)
{
    int w = 0, h = 0;
    FrameBuffer *frame = AcquireNewestFrame(state, &w, &h);
    const bool ok = frame && w == 4 && h == 2 && isPicture(frame);
    if (frame)
        frame->release();
    return ok;
}

void conversion()
{
    struct Case {
        int bpp;
        bool bottomUp;
        int stride;
    };
    const Case cases[] = {{4, false, 16}, {4, true, 16}, {3, true, 12}, {3, false, 12}, {3, true, 16}};
    for (const Case &c : cases) {
        CameraFrameState state;
        RecordingRegistrar registrar;
        state.width = 4;
        state.height = 2;
        state.bytesPerPixel = c.bpp;
        state.stride = c.stride;
        state.bottomUp = c.bottomUp;
        state.registrar = &registrar;
        state.textureId = 1;
        SizeFrameBuffers(state);
        const std::vector<uint8_t> bytes = sourceBytes(c.bpp, c.bottomUp, c.stride);
        CHECK(ConvertSample(state, bytes.data(), long(bytes.size())));
        CHECK(newestIsPicture(state));
        CHECK(state.frameReady);
        CHECK_EQ(registrar.frames, 1);
        CHECK_EQ(state.expected, uint64_t(4 * 2 * c.bpp));
        // A short delivery is dropped and the frame before stays.
        CHECK(!ConvertSample(state, bytes.data(), 5));
        CHECK_EQ(state.dropped, uint64_t(1));
        CHECK_EQ(state.samples, uint64_t(2));
        CHECK_EQ(state.lastLength, uint64_t(5));
        CHECK(newestIsPicture(state));
    }
    // Before the size is known every delivery is dropped.
    CameraFrameState unknown;
    uint8_t byte = 0;
    CHECK(!ConvertSample(unknown, &byte, 1));
    CHECK_EQ(unknown.dropped, uint64_t(1));
    CHECK(!ConvertSample(unknown, &byte, 0));
    CHECK_EQ(unknown.samples, uint64_t(1));
    int w = 0, h = 0;
    CHECK(AcquireNewestFrame(unknown, &w, &h) == nullptr);
}

// The frames go round the buffers sized at the start: a buffer that a reader holds is never
// written, and with every other one held the delivery is dropped, the newest frame kept.
void framesGoRoundTheBuffers()
{
    CameraFrameState state;
    state.width = 4;
    state.height = 2;
    state.bytesPerPixel = 4;
    state.stride = 16;
    state.bottomUp = false;
    SizeFrameBuffers(state);
    FrameBuffer *const sized[kFrameBuffers] = {state.buffers[0], state.buffers[1], state.buffers[2], state.buffers[3]};
    const std::vector<uint8_t> bytes = sourceBytes(4, false, 16);
    std::vector<FrameBuffer *> held;
    for (int i = 0; i < kFrameBuffers - 1; ++i) {
        CHECK(ConvertSample(state, bytes.data(), long(bytes.size())));
        int w = 0, h = 0;
        FrameBuffer *frame = AcquireNewestFrame(state, &w, &h);
        CHECK(frame != nullptr);
        for (FrameBuffer *other : held)
            CHECK(frame != other);
        held.push_back(frame);
    }
    // One buffer left: the next frame goes there; after it, all are held or newest.
    CHECK(ConvertSample(state, bytes.data(), long(bytes.size())));
    const int newest = state.newest;
    CHECK(!ConvertSample(state, bytes.data(), long(bytes.size())));
    CHECK_EQ(state.dropped, uint64_t(1));
    CHECK_EQ(state.newest, newest);
    // A reader lets go: its buffer takes the next frame.
    FrameBuffer *freed = held.front();
    freed->release();
    CHECK(ConvertSample(state, bytes.data(), long(bytes.size())));
    CHECK(state.buffers[state.newest] == freed);
    // The same size at the next start keeps the buffers; none was made per frame.
    SizeFrameBuffers(state);
    for (int i = 0; i < kFrameBuffers; ++i)
        CHECK(state.buffers[i] == sized[i]);
    for (size_t i = 1; i < held.size(); ++i)
        held[i]->release();
    // Another size: new buffers; one a reader still holds outlives the change.
    CHECK(ConvertSample(state, bytes.data(), long(bytes.size())));
    int w = 0, h = 0;
    FrameBuffer *kept = AcquireNewestFrame(state, &w, &h);
    CHECK(kept != nullptr);
    if (!kept)
        return;
    state.width = 8;
    SizeFrameBuffers(state);
    CHECK(state.buffers[0]->size() == size_t(8 * 2 * 4));
    CHECK(!state.frameReady);
    CHECK(kept->size() == size_t(4 * 2 * 4) && kept->data()[3] == 255);
    kept->release();
}

} // namespace

int main()
{
    RUN_CASE(conversion);
    RUN_CASE(framesGoRoundTheBuffers);
    RUN_CASE(noCamera);
    return wine_check::finishChecks();
}
