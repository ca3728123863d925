// The Windows camera under wine: enumeration and the "no camera" paths, the error codes, the
// conversion of delivered samples and the JPEG of a known frame through GDI+.
#include "host/platform/windows/camera_capture_win.h"

#include "wine_check.h"

#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>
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

bool isPicture(const std::vector<uint8_t> &rgba)
{
    if (rgba.size() != 4 * 2 * 4)
        return false;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x) {
            const uint8_t *p = rgba.data() + (row * 4 + x) * 4;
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
    // A capture after a failed start waits and finds no frame; diagnostics keep what is known.
    capture.SetFrameWait(3, 10);
    std::vector<uint8_t> jpeg;
    int w = 0, h = 0;
    CHECK_EQ(capture.CaptureJpeg(jpeg, &w, &h), int(kCaptureNoFrame));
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

void errorNames()
{
    const char *names[] = {"none", "not_running", "no_frame", "gdiplus_init", "bitmap_create", "no_jpeg_encoder",
                           "stream_create", "encode", "too_large", "read"};
    for (int i = 0; i < 10; ++i)
        CHECK(std::strcmp(CaptureErrorName(i), names[i]) == 0);
    CHECK(std::strcmp(CaptureErrorName(10), "unknown") == 0);
    CHECK(std::strcmp(CaptureErrorName(-1), "unknown") == 0);
    CHECK_EQ(CheckJpegSize(kMaxJpegBytes), int(kCaptureNone));
    CHECK_EQ(CheckJpegSize(kMaxJpegBytes + 1), int(kCaptureTooLarge));
    CHECK_EQ(CheckJpegSize(0), int(kCaptureEncode));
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
        const std::vector<uint8_t> bytes = sourceBytes(c.bpp, c.bottomUp, c.stride);
        CHECK(ConvertSample(state, bytes.data(), long(bytes.size())));
        CHECK(isPicture(state.rgba));
        CHECK(state.frameReady);
        CHECK_EQ(registrar.frames, 1);
        CHECK_EQ(state.expected, uint64_t(4 * 2 * c.bpp));
        // A short delivery is dropped and the frame before stays.
        CHECK(!ConvertSample(state, bytes.data(), 5));
        CHECK_EQ(state.dropped, uint64_t(1));
        CHECK_EQ(state.samples, uint64_t(2));
        CHECK(isPicture(state.rgba));
        int w = 0, h = 0;
        const uint8_t *buffer = CopyPixelBuffer(state, &w, &h);
        CHECK(buffer == state.rgba.data());
        CHECK(w == 4 && h == 2);
        ReleasePixelBuffer(state);
    }
    // Before the size is known every delivery is dropped.
    CameraFrameState unknown;
    uint8_t byte = 0;
    CHECK(!ConvertSample(unknown, &byte, 1));
    CHECK_EQ(unknown.dropped, uint64_t(1));
    CHECK(!ConvertSample(unknown, &byte, 0));
    CHECK_EQ(unknown.samples, uint64_t(1));
    int w = 0, h = 0;
    CHECK(CopyPixelBuffer(unknown, &w, &h) == nullptr);
}

void jpegOfAKnownFrame()
{
    // 64 x 32: four plain blocks, which JPEG keeps close to their colours.
    const int width = 64, height = 32;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    auto colourAt = [&](int x, int y) -> const uint8_t * {
        static const uint8_t blocks[4][3] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {240, 240, 240}};
        return blocks[(y >= height / 2) * 2 + (x >= width / 2)];
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = rgba.data() + (size_t(y) * width + x) * 4;
            std::memcpy(p, colourAt(x, y), 3);
            p[3] = 255;
        }
    std::vector<uint8_t> jpeg;
    CHECK_EQ(EncodeRgbaAsJpeg(rgba.data(), width, height, jpeg), int(kCaptureNone));
    CHECK(jpeg.size() > 100);
    CHECK(jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
    CHECK_EQ(EncodeRgbaAsJpeg(nullptr, width, height, jpeg), int(kCaptureNoFrame));

    // Decoded back through GDI+: the same size and, block by block, the same colours.
    std::vector<uint8_t> again;
    EncodeRgbaAsJpeg(rgba.data(), width, height, again);
    IStream *stream = nullptr;
    CHECK(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)));
    ULONG written = 0;
    stream->Write(again.data(), ULONG(again.size()), &written);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    {
        Gdiplus::Bitmap decoded(stream);
        CHECK_EQ(decoded.GetLastStatus(), Gdiplus::Ok);
        CHECK_EQ(int(decoded.GetWidth()), width);
        CHECK_EQ(int(decoded.GetHeight()), height);
        int worst = 0;
        for (int y = 4; y < height; y += 8)
            for (int x = 4; x < width; x += 8) {
                Gdiplus::Color c;
                decoded.GetPixel(x, y, &c);
                const uint8_t *want = colourAt(x, y);
                worst = std::max({worst, std::abs(int(c.GetR()) - want[0]), std::abs(int(c.GetG()) - want[1]),
                                  std::abs(int(c.GetB()) - want[2])});
            }
        CHECK(worst < 16);
    }
    stream->Release();
}

} // namespace

int main()
{
    RUN_CASE(errorNames);
    RUN_CASE(conversion);
    RUN_CASE(noCamera);
    RUN_CASE(jpegOfAKnownFrame);
    return wine_check::finishChecks();
}
