/*
 * Streams a camera through a DirectShow graph whose sample grabber hands over RGB32 samples, and
 * turns them into top-down RGBA frames for a texture. Start builds the graph, learns the delivered
 * size, prepares buffers and texture, and only then runs it; StartFed does the same without a
 * graph. From there ConvertSample fills a free buffer on the streaming thread and
 * AcquireNewestFrame lends the latest one to readers. Both meet in CameraFrameState under its
 * lock, while reference counts keep a lent buffer from being rewritten. Stop undoes a full or
 * half-finished start, which is why the failure paths go through it.
 */
#include "camera_capture_win.h"

#include <windows.h>

#include <dshow.h>
#include <objidl.h>
#include <qedit.h>
#include <dvdmedia.h>

#include <algorithm>
#include <cstring>

namespace wincam {
namespace {

// The class ids of the sample grabber and the null renderer (qedit), not declared by the headers.
const CLSID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// Clears the pointer after releasing it, so a second call does nothing; Stop relies on this when
// it runs on a partly built or already stopped session.
template <class T> void releaseCom(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

std::string utf8(const wchar_t *text)
{
    if (!text || !*text)
        return {};
    // With length -1 the count includes the terminator: "Cam" gives 4, so the string gets 3
    // characters and an n of 1 means no text. A failed conversion gives 0 and also ends as an
    // empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Frees what the media type owns, not the structure itself: a caller that got the structure from
// COM, as from GetFormat, must free that separately. The fields are cleared, so a second call is
// harmless.
void freeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.cbFormat && mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    releaseCom(mt.pUnk);
}

// Walks the video input devices; `visit` gets each friendly name (UTF-8) and its moniker and
// returns false to stop.
void forEachVideoDevice(const std::function<bool(const std::string &, IMoniker *)> &visit)
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devices))))
        return;
    IEnumMoniker *monikers = nullptr;
    // S_FALSE: the category is empty.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK || !monikers) {
        releaseCom(devices);
        return;
    }
    IMoniker *moniker = nullptr;
    bool go = true;
    while (go && monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
            VARIANT name;
            VariantInit(&name);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
                const std::string text = utf8(name.bstrVal);
                // A device whose name is missing or unreadable is never visited, and the walk goes
                // on to the next one.
                if (!text.empty())
                    go = visit(text, moniker);
            }
            VariantClear(&name);
            releaseCom(bag);
        }
        // The walk owns the moniker and drops it after each visit, so a visitor that wants to keep
        // it must take its own reference.
        releaseCom(moniker);
    }
    releaseCom(monikers);
    releaseCom(devices);
}

// Binds the first device whose name matches exactly; of two cameras with the same name the later
// one can't be reached. The caller owns the returned filter. Null means no match or a failed bind,
// after which no further device is tried.
IBaseFilter *findVideoDevice(const std::string &name)
{
    IBaseFilter *filter = nullptr;
    forEachVideoDevice([&](const std::string &friendly, IMoniker *moniker) {
        if (friendly != name)
            return true;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter))))
            filter = nullptr;
        return false;
    });
    return filter;
}

// Carries samples from the grabber to the frame state on the streaming thread. It holds the state
// by plain pointer, so the state must outlive the deliveries; the session stops the graph and
// detaches the callback before its state goes.
class SampleGrabberCallback : public ISampleGrabberCB {
public:
    explicit SampleGrabberCallback(CameraFrameState *state) : m_state(state) {}

    STDMETHODIMP QueryInterface(REFIID riid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == __uuidof(ISampleGrabberCB) || riid == IID_IUnknown) {
            *out = static_cast<ISampleGrabberCB *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&m_refs);
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    // Converts straight from the sample's own memory, which is valid only during this call, so
    // nothing may keep the pointer. An empty sample returns before ConvertSample and therefore
    // counts neither as delivered nor as dropped.
    STDMETHODIMP SampleCB(double, IMediaSample *sample) override
    {
        if (!sample)
            return S_FALSE;
        BYTE *data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data)
            return S_FALSE;
        const long length = sample->GetActualDataLength();
        if (length <= 0)
            return S_FALSE;
        return ConvertSample(*m_state, data, length) ? S_OK : S_FALSE;
    }
    // Not used: SetCallback is given 0, which selects SampleCB.
    STDMETHODIMP BufferCB(double, BYTE *, long) override { return E_NOTIMPL; }

private:
    virtual ~SampleGrabberCallback() = default;
    // Starts at 1 for the creator, whose reference Stop gives back; the grabber takes its own
    // through AddRef.
    LONG m_refs = 1;
    CameraFrameState *m_state;
};

// Asks the capture pin for 640x480 in the first subtype it takes, in table order. The returned
// label serves the diagnostics only: an empty or "_rejected" result doesn't stop Start, which then
// streams in whatever format the device connects with.
std::string negotiateCaptureFormat(ICaptureGraphBuilder2 *builder, IBaseFilter *source)
{
    IAMStreamConfig *config = nullptr;
    if (FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, IID_IAMStreamConfig,
                                      reinterpret_cast<void **>(&config)))
        || !config)
        return {};
    struct Row {
        GUID subtype;
        WORD bits;
        DWORD compression;
        const char *text;
    };
    const Row rows[] = {
        {MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), "YUY2_640x480"},
        {MEDIASUBTYPE_RGB24, 24, BI_RGB, "RGB24_640x480"},
        {MEDIASUBTYPE_MJPG, 24, MAKEFOURCC('M', 'J', 'P', 'G'), "MJPG_640x480"},
    };
    std::string rejected;
    for (const Row &row : rows) {
        VIDEOINFOHEADER info;
        std::memset(&info, 0, sizeof(info));
        // In units of 100 ns, so about 15 frames a second.
        info.AvgTimePerFrame = 666666;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 640;
        info.bmiHeader.biHeight = 480;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = row.bits;
        info.bmiHeader.biCompression = row.compression;
        // Bits per pixel times 640 x 480 pixels, in bytes: 16 bits give 614400, 24 bits give
        // 921600.
        info.bmiHeader.biSizeImage = DWORD(row.bits) * 307200 / 8;
        AM_MEDIA_TYPE mt;
        std::memset(&mt, 0, sizeof(mt));
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = row.subtype;
        mt.bFixedSizeSamples = TRUE;
        mt.bTemporalCompression = FALSE;
        mt.lSampleSize = 0;
        mt.formattype = FORMAT_VideoInfo;
        mt.cbFormat = sizeof(VIDEOINFOHEADER);
        // Points at the local header, so this media type must not go to freeMediaType, which would
        // hand stack memory to the COM allocator.
        mt.pbFormat = reinterpret_cast<BYTE *>(&info);
        if (FAILED(config->SetFormat(&mt)))
            continue;
        AM_MEDIA_TYPE *current = nullptr;
        const HRESULT read = config->GetFormat(&current);
        // A driver may accept SetFormat and still keep another subtype, so the setting is read
        // back. When it can't be read, the success of SetFormat is taken as the answer.
        const bool same = FAILED(read) || !current || current->subtype == row.subtype;
        if (current) {
            freeMediaType(*current);
            CoTaskMemFree(current);
        }
        if (same) {
            releaseCom(config);
            return row.text;
        }
        // Remembers the last subtype that was accepted but not kept; a later row can still
        // succeed. If YUY2 reads back as something else and the other two fail outright, the
        // result is "YUY2_640x480_rejected".
        rejected = row.text;
    }
    releaseCom(config);
    return rejected.empty() ? std::string() : rejected + "_rejected";
}

} // namespace

CameraFrameState::~CameraFrameState()
{
    // Gives up only the session's references; a frame that a reader still holds lives on until
    // that reader releases it.
    for (FrameBuffer *&buffer : buffers) {
        if (buffer)
            buffer->release();
        buffer = nullptr;
    }
}

void SizeFrameBuffers(CameraFrameState &state)
{
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    // Four bytes per pixel whatever the source layout: 640x480 needs 1228800 bytes. An unknown
    // size gives 0, which leaves the slots null.
    const size_t need = state.width > 0 && state.height > 0 ? size_t(state.width) * size_t(state.height) * 4 : 0;
    for (FrameBuffer *&buffer : state.buffers) {
        if (buffer && buffer->size() == need)
            continue;
        // A reader of the old size keeps its buffer until it lets go.
        if (buffer)
            buffer->release();
        buffer = need ? new FrameBuffer(need) : nullptr;
    }
    // Kept buffers still contain pixels of the previous session, so no frame counts as ready until
    // the next conversion.
    state.newest = -1;
    state.frameReady = false;
}

bool ConvertSample(CameraFrameState &state, const uint8_t *data, long length)
{
    if (!data || length <= 0)
        return false;
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    ++state.samples;
    state.lastLength = uint64_t(length);
    // Counted as delivered and as dropped, so the diagnostics show samples that arrived before the
    // size was known.
    if (state.width <= 0 || state.height <= 0) {
        ++state.dropped;
        return false;
    }
    const int bpp = state.bytesPerPixel;
    // The size without row padding, the least a whole frame can have. The check below keeps the
    // row loop from reading past the end of the sample.
    state.expected = uint64_t(state.width) * uint64_t(state.height) * uint64_t(bpp);
    if (uint64_t(length) < state.expected) {
        ++state.dropped;
        return false;
    }
    // Any buffer but the newest frame's that no reader holds; readers only take the newest, under
    // this lock, so a buffer found free here stays free while it is written.
    const size_t need = size_t(state.width) * size_t(state.height) * 4;
    int target = -1;
    for (int i = 0; i < kFrameBuffers && target < 0; ++i) {
        FrameBuffer *buffer = state.buffers[i];
        if (i != state.newest && buffer && buffer->size() == need && !buffer->isRead())
            target = i;
    }
    if (target < 0) {
        ++state.dropped;
        return false;
    }
    // Rows are taken as padded only if the sample is long enough for it. At 24 bits, 10x4 pixels
    // have a stride of 32: 128 bytes or more are read with pitch 32, while 120 bytes are read with
    // pitch 30.
    const size_t pitch = uint64_t(state.height) * uint64_t(state.stride) <= uint64_t(length)
                             ? size_t(state.stride)
                             : size_t(state.width) * size_t(bpp);
    uint8_t *const rgba = state.buffers[target]->data();
    for (int row = 0; row < state.height; ++row) {
        // A bottom-up source is flipped here: with 480 rows, output row 0 comes from source row
        // 479.
        const int sourceRow = state.bottomUp ? state.height - 1 - row : row;
        const uint8_t *src = data + size_t(sourceRow) * pitch;
        uint8_t *dst = rgba + size_t(row) * size_t(state.width) * 4;
        for (int x = 0; x < state.width; ++x) {
            // Swaps blue and red. The fourth byte of a 32-bit source pixel is not an alpha value,
            // so it is skipped and the output made opaque.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 255;
            src += bpp;
            dst += 4;
        }
    }
    // Set only once all rows are written, so a reader never gets a half-converted frame.
    state.newest = target;
    state.frameReady = true;
    // Called with the lock held, so an implementation that fetches the frame on this thread enters
    // it a second time; a non-recursive mutex would deadlock there.
    if (state.registrar && state.textureId >= 0)
        state.registrar->MarkFrameAvailable(state.textureId);
    return true;
}

FrameBuffer *AcquireNewestFrame(CameraFrameState &state, int *width, int *height)
{
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (!state.frameReady || state.newest < 0 || !state.buffers[state.newest])
        return nullptr;
    FrameBuffer *buffer = state.buffers[state.newest];
    // Retained before the lock is dropped: the count goes from 1 to 2, and ConvertSample then
    // passes this buffer over. The frame stays ready, so it can be taken more than once.
    buffer->retain();
    if (width)
        *width = state.width;
    if (height)
        *height = state.height;
    return buffer;
}

// Lists names in the order the system gives them, duplicates included. COM must already be
// initialised for the calling thread, since the walk doesn't do it; if the device enumerator can't
// be created, the list is empty.
std::vector<std::string> EnumerateCameras()
{
    std::vector<std::string> names;
    forEachVideoDevice([&names](const std::string &name, IMoniker *) {
        names.push_back(name);
        return true;
    });
    return names;
}

// What one session owns. The registrar and texture id exist twice: here for Stop to unregister,
// and in the frame state, under its lock, for the streaming thread.
struct CameraCapture::State {
    IGraphBuilder *graph = nullptr;
    ICaptureGraphBuilder2 *builder = nullptr;
    IMediaControl *control = nullptr;
    IMediaEventEx *events = nullptr;
    ISampleGrabber *grabber = nullptr;
    IBaseFilter *grabberFilter = nullptr;
    SampleGrabberCallback *callback = nullptr;
    bool comInitialised = false;
    std::string device, pin, format, setFormat;
    TextureRegistrar *registrar = nullptr;
    int64_t textureId = -1;
    CameraFrameState frame;
    bool running = false;
};

CameraCapture::CameraCapture() : m_state(new State) {}

CameraCapture::~CameraCapture()
{
    // Must come before the delete, because the grabber's callback points into the frame state
    // inside it.
    Stop();
    delete m_state;
}

CameraFrameState &CameraCapture::frameState() { return m_state->frame; }
bool CameraCapture::running() const { return m_state->running; }

bool CameraCapture::Start(const std::string &deviceName, TextureRegistrar *registrar, int64_t *textureId)
{
    State &s = *m_state;
    if (textureId)
        *textureId = -1;
    // Checked before Stop, so a call without a registrar leaves a running session alone.
    if (!registrar)
        return false;
    Stop();
    // Fails when the thread already uses COM in another mode; COM is usable then, so Start goes on
    // but leaves nothing for Stop to balance.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(com))
        s.comInitialised = true; // S_FALSE too: released once by Stop
    // Releases whatever the session holds so far. The source and renderer are locals that Stop
    // doesn't know, so they have to be released before calling this.
    auto fail = [this] {
        Stop();
        return false;
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&s.graph)))
        || FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void **>(&s.builder))))
        return fail();
    s.builder->SetFiltergraph(s.graph);
    if (FAILED(s.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&s.control))))
        return fail();
    // Optional: without the event interface the session still streams and the diagnostics list no
    // events.
    s.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&s.events));
    IBaseFilter *source = findVideoDevice(deviceName);
    if (!source)
        return fail();
    s.device = deviceName;
    if (FAILED(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&s.grabberFilter)))
        || FAILED(s.grabberFilter->QueryInterface(__uuidof(ISampleGrabber), reinterpret_cast<void **>(&s.grabber)))) {
        releaseCom(source);
        return fail();
    }
    // Fixes only the type and RGB32, leaving the size to the camera. It has to be set before
    // RenderStream, which then inserts the decoders or converters needed to reach it.
    AM_MEDIA_TYPE wanted;
    std::memset(&wanted, 0, sizeof(wanted));
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB32;
    s.grabber->SetMediaType(&wanted);
    if (FAILED(s.graph->AddFilter(source, L"Video Capture")) || FAILED(s.graph->AddFilter(s.grabberFilter, L"Sample Grabber"))) {
        releaseCom(source);
        return fail();
    }
    s.setFormat = negotiateCaptureFormat(s.builder, source);
    IBaseFilter *renderer = nullptr;
    if (FAILED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&renderer)))
        || FAILED(s.graph->AddFilter(renderer, L"Null Renderer"))) {
        releaseCom(renderer);
        releaseCom(source);
        return fail();
    }
    // Some devices can't be rendered from a capture pin, so the preview pin is tried next. If both
    // fail, the pin name stays empty and the start fails.
    if (SUCCEEDED(s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, s.grabberFilter, renderer)))
        s.pin = "capture";
    else if (SUCCEEDED(s.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source, s.grabberFilter, renderer)))
        s.pin = "preview";
    // The graph took its own references in AddFilter, so the local ones can go on success and
    // failure alike.
    releaseCom(renderer);
    releaseCom(source);
    if (s.pin.empty())
        return fail();

    AM_MEDIA_TYPE connected;
    std::memset(&connected, 0, sizeof(connected));
    if (SUCCEEDED(s.grabber->GetConnectedMediaType(&connected))) {
        // With a format block of another kind, the zero size makes applyConnectedFormat record the
        // kind and leave the known layout as it is.
        ConnectedFormat format{"unknown", 0, 0, 0};
        const BITMAPINFOHEADER *header = nullptr;
        if (connected.formattype == FORMAT_VideoInfo && connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            format.kind = "VideoInfo";
            header = &reinterpret_cast<VIDEOINFOHEADER *>(connected.pbFormat)->bmiHeader;
        } else if (connected.formattype == FORMAT_VideoInfo2 && connected.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            format.kind = "VideoInfo2";
            header = &reinterpret_cast<VIDEOINFOHEADER2 *>(connected.pbFormat)->bmiHeader;
        }
        if (header) {
            format.width = header->biWidth;
            format.height = header->biHeight;
            format.bitCount = header->biBitCount;
        }
        applyConnectedFormat(format);
        freeMediaType(connected);
    }
    // Samples are handled in the callback, so the grabber needs no copy of its own, and it must go
    // on after the first one.
    s.grabber->SetBufferSamples(FALSE);
    s.grabber->SetOneShot(FALSE);
    s.callback = new SampleGrabberCallback(&s.frame);
    if (FAILED(s.grabber->SetCallback(s.callback, 0))) {
        s.callback->Release();
        s.callback = nullptr;
        return fail();
    }
    // Comes before Run, so that the first sample already finds its buffers and a registered
    // texture.
    if (!attachFrames(registrar))
        return fail();
    if (FAILED(s.control->Run()))
        return fail();
    s.running = true;
    if (textureId)
        *textureId = s.textureId;
    return true;
}

bool CameraCapture::StartFed(const std::string &deviceName, const std::string &pin, const ConnectedFormat &format,
                             TextureRegistrar *registrar, int64_t *textureId)
{
    // Follows the order of Start: stop, format, buffers and texture. Without a graph or COM, the
    // graph state and events stay empty in the diagnostics.
    State &s = *m_state;
    if (textureId)
        *textureId = -1;
    if (!registrar)
        return false;
    Stop();
    s.device = deviceName;
    s.pin = pin;
    applyConnectedFormat(format);
    if (!attachFrames(registrar)) {
        Stop();
        return false;
    }
    s.running = true;
    if (textureId)
        *textureId = s.textureId;
    return true;
}

// The size and layout of the delivered samples; out-of-range sizes and other bit counts keep
// what was known.
void CameraCapture::applyConnectedFormat(const ConnectedFormat &format)
{
    State &s = *m_state;
    s.format = format.kind;
    if (format.width < 1 || format.height == 0)
        return;
    std::lock_guard<std::recursive_mutex> guard(s.frame.lock);
    s.frame.width = format.width;
    // A negative height marks a top-down frame: -480 becomes 480 rows with bottomUp false.
    s.frame.height = format.height < 0 ? -format.height : format.height;
    s.frame.bottomUp = format.height > 0;
    if (format.bitCount == 32) {
        s.frame.bytesPerPixel = 4;
        s.frame.stride = s.frame.width * 4;
    } else if (format.bitCount == 24) {
        s.frame.bytesPerPixel = 3;
        // Rows of 24-bit bitmaps are padded to a multiple of four bytes: 641 pixels take 1923
        // bytes and a stride of 1924, while 640 take 1920 and need no padding.
        s.frame.stride = (s.frame.width * 3 + 3) & ~3;
    }
}

// The frame buffers for the connected size and the preview's texture.
bool CameraCapture::attachFrames(TextureRegistrar *registrar)
{
    State &s = *m_state;
    {
        std::lock_guard<std::recursive_mutex> guard(s.frame.lock);
        if (s.frame.width <= 0 || s.frame.height <= 0 || s.frame.stride <= 0)
            return false;
    }
    SizeFrameBuffers(s.frame);
    s.registrar = registrar;
    s.textureId = registrar->RegisterTexture();
    // Forgets the registrar, so that the Stop that follows doesn't unregister a texture that was
    // never made.
    if (s.textureId < 0) {
        s.registrar = nullptr;
        return false;
    }
    // The streaming side gets registrar and id last and together under the lock, so it can't
    // announce a frame for an id that isn't registered yet.
    std::lock_guard<std::recursive_mutex> guard(s.frame.lock);
    s.frame.registrar = registrar;
    s.frame.textureId = s.textureId;
    return true;
}

// Can be called at any stage and repeatedly. Since it balances the COM initialisation of its
// thread, it belongs on the thread that called Start.
void CameraCapture::Stop()
{
    State &s = *m_state;
    // First, so that the graph's streaming has ended before the texture and the callback are taken
    // away.
    if (s.control)
        s.control->Stop();
    if (s.registrar && s.textureId >= 0)
        s.registrar->UnregisterTexture(s.textureId);
    s.textureId = -1;
    if (s.grabber && s.callback)
        s.grabber->SetCallback(nullptr, 0);
    if (s.callback) {
        s.callback->Release();
        s.callback = nullptr;
    }
    releaseCom(s.grabber);
    releaseCom(s.grabberFilter);
    releaseCom(s.events);
    releaseCom(s.control);
    releaseCom(s.builder);
    releaseCom(s.graph);
    s.registrar = nullptr;
    s.running = false;
    {
        // Clearing frameReady makes AcquireNewestFrame return null, while frames already lent stay
        // valid. Size and buffers are kept, so a restart at the same size allocates nothing for
        // them.
        std::lock_guard<std::recursive_mutex> guard(s.frame.lock);
        s.frame.frameReady = false;
        s.frame.registrar = nullptr;
        s.frame.textureId = -1;
        s.frame.samples = 0;
        s.frame.dropped = 0;
        s.frame.lastLength = 0;
    }
    s.pin.clear();
    s.setFormat.clear();
    // Last, after the interfaces above are released; releasing them once COM is shut down would
    // not be valid.
    if (s.comInitialised) {
        CoUninitialize();
        s.comInitialised = false;
    }
}

void CameraCapture::FillCameraDiagnostics(CameraDiagnostics &record)
{
    // Starts from an empty record, so events from an earlier call don't pile up in a reused one.
    // The device and format names outlast Stop and still describe the last session.
    record = CameraDiagnostics{};
    State &s = *m_state;
    record.device = s.device;
    record.pin = s.pin;
    record.format = s.format;
    record.setFormat = s.setFormat;
    record.running = s.running;
    if (s.control) {
        OAFilterState state = State_Stopped;
        // A timeout of 0 asks without waiting. During a transition the call reports the state
        // being entered, which is accepted as well.
        const HRESULT hr = s.control->GetState(0, &state);
        if (SUCCEEDED(hr) || hr == VFW_S_STATE_INTERMEDIATE)
            record.graphState = state == State_Paused ? "paused" : state == State_Running ? "running" : "stopped";
    }
    if (s.events) {
        // Takes at most four events without waiting; codes 13 and 14 would read "13,14". Reading
        // removes them from the queue, so each is reported once and the rest wait for the next
        // call.
        for (int i = 0; i < 4; ++i) {
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (s.events->GetEvent(&code, &p1, &p2, 0) != S_OK)
                break;
            s.events->FreeEventParams(code, p1, p2);
            if (!record.events.empty())
                record.events += ",";
            record.events += std::to_string(code);
        }
    }
    // Held for the whole copy, so the counters and the layout belong to the same moment.
    std::lock_guard<std::recursive_mutex> guard(s.frame.lock);
    record.width = s.frame.width;
    record.height = s.frame.height;
    record.bpp = s.frame.bytesPerPixel;
    record.stride = s.frame.stride;
    record.bottomUp = s.frame.bottomUp;
    record.samples = s.frame.samples;
    record.dropped = s.frame.dropped;
    record.lastLength = s.frame.lastLength;
    record.expected = s.frame.expected;
    record.frameReady = s.frame.frameReady;
}

} // namespace wincam
