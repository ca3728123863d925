// The Windows audio under wine (which has no sound devices here): the channel's answers and
// failures on the system's calls, the device list, the size repair, and a recording fed through
// a driver of the test's own that fills buffers from a thread of its own, like a real one.
#include "host/platform/windows/audio_windows.h"

#include "wine_check.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace winaudio;

namespace {

// GetTempPathW returns the length without the closing zero, and the path it writes ends in a
// backslash, so callers append a bare file name.
std::wstring tempFolder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, n);
}

// With -1 as the length, the first call counts the closing zero too: 录音 needs 6 bytes, so n is 7
// and the string is made 6 long. The second call's last byte lands on the string's own terminator.
// A failed conversion gives n = 0 and an empty string.
std::string toUtf8(const std::wstring &w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A file that can't be opened gives an empty vector, the same as an empty file, so a comparison
// with expected bytes fails instead of stopping the run.
std::vector<uint8_t> readFile(const std::wstring &path)
{
    std::vector<uint8_t> bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    uint8_t chunk[4096];
    DWORD got = 0;
    // At the end of the file ReadFile still succeeds but reports zero bytes, so both conditions
    // are needed to end the loop.
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(f);
    return bytes;
}

// CREATE_ALWAYS empties a file left by an earlier run, so the file holds exactly these bytes
// afterwards.
void writeFile(const std::wstring &path, const std::vector<uint8_t> &bytes)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Size without opening: a recording's file is shared with no one.
uint64_t fileSize(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // Windows reports the size as two 32-bit halves. A missing file counts as 0, which can't be
    // mistaken for a recording, since that starts with a 44-byte header.
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Puts four bytes together with the lowest first: 0x80 0x3e 0 0 gives 0x3e80, which is 16000. The
// caller must make sure that o + 3 is inside the vector.
uint32_t le32(const std::vector<uint8_t> &b, size_t o)
{
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t o)
{
    return uint16_t(b[o] | b[o + 1] << 8);
}

// Polls about every 10 ms, 500 times, so it gives up after roughly five seconds; the call after
// the loop covers the last sleep. The condition may have effects, as the one in deliver() takes a
// buffer, so it must not be called again once it has returned true.
bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        Sleep(10);
    }
    return condition();
}

// A wave-in driver of the test's own. Buffers are filled with consecutive 16-bit sample values
// from a thread of the driver's own, which then calls the recorder's callback as a driver does.
struct FedDriver {
    // Guards `queued`, which the feeding thread and the recorder's calls both change. It is not
    // recursive, so it must be free whenever signal() runs: a callback that led back into
    // addBuffer would otherwise lock it twice.
    std::mutex m;
    std::deque<WAVEHDR *> queued;
    // Device ids in the order they were asked for, refused ones included.
    std::vector<UINT> opens;
    DWORD_PTR callback = 0;
    // A made-up value that is handed out and passed back but never used as a real handle.
    HWAVEIN handle = reinterpret_cast<HWAVEIN>(uintptr_t(0x5a5a));
    // failDefault refuses WAVE_MAPPER alone and failExplicit refuses every other id, so a test can
    // make a named device fail while the default still opens.
    bool failExplicit = false, failDefault = false, failAdd = false, failStart = false;
    // Counts only while failAdd is set: how many buffers are accepted before the first refusal.
    int addsBeforeFailure = 0;
    uint32_t resetPartial = 0; // bytes the first queued buffer holds when reset
    uint16_t nextSample = 0;
    DWORD driverThread = 0;
    int callsFromDriverThread = 0; // wave calls made from inside the driver's callback
    int releasedWhileQueued = 0;   // unprepare or close of a buffer the driver still holds
    // These count calls that went through. A refused unprepare or close goes to
    // releasedWhileQueued instead.
    int prepared = 0, unprepared = 0, closes = 0, resets = 0;
    std::vector<std::string> names;
    // Indexed by the same id as `names`, so a test that fills one must fill the other to the same
    // length.
    std::vector<bool> capsFail;

    // Windows warns that wave calls made inside the callback can deadlock, so a recorder must
    // leave them to another thread. Nothing is counted until deliver() has noted its thread.
    void noteThread()
    {
        if (driverThread != 0 && GetCurrentThreadId() == driverThread)
            ++callsFromDriverThread;
    }

    // Does what a driver does to a finished header: data, byte count, then the done and queue
    // flags. 3200 bytes make 1600 samples, a tenth of a second at 16 kHz. `bytes` is not checked
    // against the buffer's length, so it must fit.
    void fill(WAVEHDR *h, uint32_t bytes)
    {
        auto *samples = reinterpret_cast<uint16_t *>(h->lpData);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            samples[i] = nextSample++;
        h->dwBytesRecorded = bytes;
        h->dwFlags |= WHDR_DONE;
        h->dwFlags &= ~DWORD(WHDR_INQUEUE);
    }

    // Calls the address given to open(), with the header as the first message parameter, as
    // WIM_DATA has it. The header must be filled before this.
    void signal(WAVEHDR *h)
    {
        reinterpret_cast<decltype(&WaveInCallback)>(callback)(handle, WIM_DATA, 0, reinterpret_cast<DWORD_PTR>(h), 0);
    }

    // Fills `count` buffers of `bytes` each, one after the other, as the recorder queues them.
    bool deliver(int count, uint32_t bytes)
    {
        bool ok = true;
        std::thread driver([&] {
            // Noted before the first callback, so that noteThread() can recognise calls coming
            // from inside it.
            driverThread = GetCurrentThreadId();
            for (int i = 0; i < count && ok; ++i) {
                WAVEHDR *h = nullptr;
                // The queue may be empty for a moment while the recorder still holds the buffers
                // it was given, so each round waits for one to come back. If none comes in about
                // five seconds, delivery stops and the caller gets false.
                ok = waitFor([&] {
                    std::lock_guard<std::mutex> g(m);
                    if (queued.empty())
                        return false;
                    h = queued.front();
                    queued.pop_front();
                    return true;
                });
                if (!ok)
                    break;
                fill(h, bytes);
                signal(h);
            }
        });
        // Once joined, no callback is still running, and `ok` can be read without a lock.
        driver.join();
        return ok;
    }

    // The functions hold a pointer to this driver, so it must outlive the recorder's use of them.
    // Each test installs its own set before recording.
    WaveInOps ops()
    {
        WaveInOps o;
        o.numDevs = [this] { return UINT(names.size()); };
        o.getDevCaps = [this](UINT id, WAVEINCAPSW *caps) -> MMRESULT {
            if (id >= names.size() || capsFail[id])
                return MMSYSERR_BADDEVICEID;
            const std::wstring w = Utf8ToWide(names[id]);
            wcsncpy(caps->szPname, w.c_str(), MAXPNAMELEN - 1);
            return MMSYSERR_NOERROR;
        };
        o.open = [this](HWAVEIN *device, UINT id, const WAVEFORMATEX *format, DWORD_PTR cb, DWORD_PTR, DWORD flags) -> MMRESULT {
            // Noted before any refusal, so a fallback shows up as two entries.
            opens.push_back(id);
            if ((id == WAVE_MAPPER && failDefault) || (id != WAVE_MAPPER && failExplicit))
                return MMSYSERR_BADDEVICEID;
            // Other formats are refused, so a start that succeeds also proves that the recorder
            // asked for 16 kHz, mono, 16 bits and a function callback.
            if (format->nSamplesPerSec != 16000 || format->nChannels != 1 || format->wBitsPerSample != 16
                || flags != CALLBACK_FUNCTION)
                return WAVERR_BADFORMAT;
            callback = cb;
            *device = handle;
            return MMSYSERR_NOERROR;
        };
        o.prepare = [this](HWAVEIN, WAVEHDR *h) -> MMRESULT {
            noteThread();
            h->dwFlags |= WHDR_PREPARED;
            ++prepared;
            return MMSYSERR_NOERROR;
        };
        o.unprepare = [this](HWAVEIN, WAVEHDR *h) -> MMRESULT {
            noteThread();
            std::lock_guard<std::mutex> g(m);
            // A header still in the queue belongs to the driver. Giving it up is counted and
            // refused, and it keeps its prepared flag.
            for (WAVEHDR *q : queued)
                if (q == h) {
                    ++releasedWhileQueued;
                    return WAVERR_STILLPLAYING;
                }
            h->dwFlags &= ~DWORD(WHDR_PREPARED);
            ++unprepared;
            return MMSYSERR_NOERROR;
        };
        o.addBuffer = [this](HWAVEIN, WAVEHDR *h) -> MMRESULT {
            noteThread();
            std::lock_guard<std::mutex> g(m);
            // The count is compared before it is lowered: starting at 2, the comparisons see 2, 1
            // and 0, so two buffers are taken and the third is refused.
            if (failAdd && addsBeforeFailure-- <= 0)
                return MMSYSERR_NOMEM;
            h->dwFlags |= WHDR_INQUEUE;
            h->dwFlags &= ~DWORD(WHDR_DONE);
            queued.push_back(h);
            return MMSYSERR_NOERROR;
        };
        o.start = [this](HWAVEIN) -> MMRESULT { return failStart ? MMSYSERR_ERROR : MMSYSERR_NOERROR; };
        o.stop = [this](HWAVEIN) -> MMRESULT {
            noteThread();
            return MMSYSERR_NOERROR;
        };
        o.reset = [this](HWAVEIN) -> MMRESULT {
            noteThread();
            ++resets;
            std::deque<WAVEHDR *> back;
            {
                std::lock_guard<std::mutex> g(m);
                // Emptying the queue before any callback means that a buffer handed back here no
                // longer counts as held when it is unprepared. The lock is let go before signal()
                // is called.
                back.swap(queued);
            }
            bool first = true;
            for (WAVEHDR *h : back) {
                // As when a recording stops midway: the oldest buffer is partly filled and the
                // others come back empty.
                fill(h, first ? resetPartial : 0);
                first = false;
                signal(h); // ignored: the recorder is no longer recording
            }
            return MMSYSERR_NOERROR;
        };
        o.close = [this](HWAVEIN) -> MMRESULT {
            std::lock_guard<std::mutex> g(m);
            if (!queued.empty()) {
                ++releasedWhileQueued;
                return WAVERR_STILLPLAYING;
            }
            ++closes;
            return MMSYSERR_NOERROR;
        };
        return o;
    }
};

// The shape startRecord expects: a map with a path and, if given, a device id.
AudioCallArguments recordArgs(const std::string &path, std::optional<int32_t> device = std::nullopt)
{
    AudioCallArguments a;
    a.isMap = true;
    a.path = path;
    a.device = device;
    return a;
}

// The shape playWav expects: a bare string, not a map.
AudioCallArguments textArg(const std::string &text)
{
    AudioCallArguments a;
    a.text = text;
    return a;
}

// The message is compared as well as the code, so changing the wording in the channel means
// changing it here.
bool isError(const AudioChannelAnswer &a, const char *code, const char *message)
{
    return a.kind == AudioChannelAnswer::Kind::Error && a.code == code && a.message == message;
}

bool isSuccess(const AudioChannelAnswer &a)
{
    return a.kind == AudioChannelAnswer::Kind::Success;
}

// A 44-byte header for 16 kHz mono 16-bit sound, with the two size fields free to be wrong.
// `samples` is a number of bytes, not of 16-bit samples: 3200 gives a file of 3244 bytes.
std::vector<uint8_t> wav16k(uint32_t riff, uint32_t data, size_t samples)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 1, 0, 0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Lowest byte first, the RIFF size at offset 4 and the data size at offset 40.
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = uint8_t(riff >> (8 * i));
        b[40 + i] = uint8_t(data >> (8 * i));
    }
    b.resize(b.size() + samples, 0x11);
    return b;
}

// ---- the system's calls: wine has no sound devices here

void withoutDevices()
{
    WaveRecorder::SetOps(WaveInOps::system());
    CHECK(EnumerateRecordDevices().empty());
    const AudioChannelAnswer list = AudioChannelHandler("listRecordDevices", {});
    CHECK(isSuccess(list));
    CHECK(list.devices.empty());

    const std::wstring path = tempFolder() + L"dravix-录音-system.wav";
    // A file from an earlier run would otherwise hide whether this start wrote the placeholder.
    DeleteFileW(path.c_str());
    CHECK(isError(AudioChannelHandler("startRecord", recordArgs(toUtf8(path))), "record_failed",
                  "录音启动失败：请检查麦克风是否可用、是否被其他程序占用"));
    CHECK(!WaveRecorder::IsRecording());
    // The failed start leaves its placeholder for the caller to delete.
    CHECK(readFile(path) == std::vector<uint8_t>(44, 0));
    DeleteFileW(path.c_str());

    const std::wstring sound = tempFolder() + L"dravix-play.wav";
    writeFile(sound, wav16k(0, 0, 3200));
    CHECK(isError(AudioChannelHandler("playWav", textArg(toUtf8(sound))), "play_failed", "音频播放失败，请检查系统音频设备"));
    // It was mended before the system was asked.
    const std::vector<uint8_t> mended = readFile(sound);
    // The RIFF size leaves out its own field and the four letters before it, so it is the sound
    // plus 44 - 8 = 36 bytes.
    CHECK_EQ(le32(mended, 4), uint32_t(36 + 3200));
    CHECK_EQ(le32(mended, 40), uint32_t(3200));
    DeleteFileW(sound.c_str());
    CHECK(isError(AudioChannelHandler("playWav", textArg(toUtf8(tempFolder() + L"no-such.wav"))), "play_failed",
                  "音频播放失败，请检查系统音频设备"));
    for (const char *method : {"stop", "stopRecord", "cancelRecord"})
        CHECK(isSuccess(AudioChannelHandler(method, {})));
}

void badArguments()
{
    // No argument, an empty string and a map with a path all fail in the same way, because playWav
    // takes its path from the text alone.
    for (const AudioCallArguments &a : {AudioCallArguments{}, textArg(""), recordArgs("x.wav")})
        CHECK(isError(AudioChannelHandler("playWav", a), "bad_args", "缺少音频文件路径"));
    AudioCallArguments emptyMap;
    emptyMap.isMap = true;
    // The reverse of playWav: a bare string is refused even though it holds a path, and so is a
    // map whose path is missing or empty.
    for (const AudioCallArguments &a : {AudioCallArguments{}, textArg("x.wav"), emptyMap, recordArgs("")})
        CHECK(isError(AudioChannelHandler("startRecord", a), "bad_args", "缺少录音文件路径"));
    CHECK(AudioChannelHandler("captureFrame", {}).kind == AudioChannelAnswer::Kind::NotImplemented);
}

void utf8ToWide()
{
    CHECK(Utf8ToWide("") == L"");
    CHECK(Utf8ToWide("录音 a.wav") == L"录音 a.wav");
    // A byte that is not UTF-8 becomes U+FFFD and the text around it stays. The literals are split
    // because b is a hex digit and would be read as part of the escape.
    CHECK(Utf8ToWide("a\xff" "b") == L"a\xfffd" L"b");
}

void repairOnWindowsPaths()
{
    const std::wstring path = tempFolder() + L"dravix-修复.wav";
    writeFile(path, wav16k(0, 0, 100));
    CHECK(RepairWavHeader(path));
    std::vector<uint8_t> b = readFile(path);
    CHECK_EQ(le32(b, 4), uint32_t(136));
    CHECK_EQ(le32(b, 40), uint32_t(100));
    CHECK(!RepairWavHeader(path)); // already right
    // Offset 8 is where the WAVE mark begins.
    b[8] = 'X';
    writeFile(path, b);
    CHECK(!RepairWavHeader(path)); // not WAVE: left alone
    CHECK(readFile(path) == b);
    DeleteFileW(path.c_str());
    CHECK(!RepairWavHeader(path));
}

// The stop's header write says when the file refuses it.
void recordingHeaderWrite()
{
    const std::wstring path = tempFolder() + L"dravix-header.wav";
    writeFile(path, std::vector<uint8_t>(44 + 6, 0));
    // A handle opened for reading refuses the write, which makes the failure certain.
    HANDLE readOnly = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(readOnly != INVALID_HANDLE_VALUE);
    CHECK(!WriteRecordingHeader(readOnly, 6));
    CloseHandle(readOnly);
    CHECK(readFile(path) == std::vector<uint8_t>(44 + 6, 0));

    // OPEN_EXISTING keeps the 50 bytes, so only the header changes: 36 + 6 = 42 for the RIFF size
    // and 6 for the data.
    HANDLE writable = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(writable != INVALID_HANDLE_VALUE);
    CHECK(WriteRecordingHeader(writable, 6));
    CloseHandle(writable);
    const std::vector<uint8_t> b = readFile(path);
    CHECK(std::memcmp(b.data(), "RIFF", 4) == 0);
    CHECK_EQ(le32(b, 4), uint32_t(42));
    CHECK_EQ(le32(b, 40), uint32_t(6));
    DeleteFileW(path.c_str());
}

// ---- a fed driver

void deviceList()
{
    FedDriver driver;
    driver.names = {"USB 麦克风", "broken", "Line In"};
    driver.capsFail = {false, true, false};
    // A device whose name can't be read keeps its place with an empty name. Leaving it out would
    // move "Line In" from 2 to 1, and the position would no longer be the device's id.
    CHECK(EnumerateRecordDevices(driver.ops()) == (std::vector<std::string>{"USB 麦克风", "", "Line In"}));
    WaveRecorder::SetOps(driver.ops());
    CHECK(AudioChannelHandler("listRecordDevices", {}).devices.size() == 3);
}

// Ten full buffers and a partial one reach the file in order, written by the recorder's own
// thread; the stop writes the header of the table.
void fedRecording()
{
    FedDriver driver;
    driver.failExplicit = true; // device 3 is gone: the default records
    driver.resetPartial = 1000;
    WaveRecorder::SetOps(driver.ops());
    const std::wstring path = tempFolder() + L"dravix-fed.wav";
    CHECK(isSuccess(AudioChannelHandler("startRecord", recordArgs(toUtf8(path), 3))));
    CHECK(WaveRecorder::IsRecording());
    CHECK(driver.opens == (std::vector<UINT>{3, WAVE_MAPPER}));
    // All four buffers are queued before start returns, and the file already holds its 44-byte
    // placeholder.
    CHECK_EQ(driver.queued.size(), size_t(4));
    CHECK(fileSize(path) == 44);

    // Ten deliveries from four buffers work only if the recorder queues each buffer again after
    // use.
    CHECK(driver.deliver(10, 3200));
    CHECK(waitFor([&] { return fileSize(path) == 44 + 32000; }));
    // A second start fails; the running one goes on.
    const std::wstring other = tempFolder() + L"dravix-other.wav";
    CHECK(isError(AudioChannelHandler("startRecord", recordArgs(toUtf8(other))), "record_failed",
                  "录音启动失败：请检查麦克风是否可用、是否被其他程序占用"));
    CHECK(!exists(other));
    CHECK(driver.deliver(2, 3200));
    CHECK(waitFor([&] { return fileSize(path) == 44 + 38400; }));

    // The reset inside the stop hands back the remaining buffers, the first with 1000 bytes. Those
    // must reach the file before the device is closed.
    CHECK(isSuccess(AudioChannelHandler("stopRecord", {})));
    CHECK(!WaveRecorder::IsRecording());
    CHECK_EQ(driver.callsFromDriverThread, 0);
    CHECK_EQ(driver.releasedWhileQueued, 0);
    CHECK_EQ(driver.unprepared, 4);
    CHECK_EQ(driver.closes, 1);

    const std::vector<uint8_t> b = readFile(path);
    const uint32_t bytes = 38400 + 1000;
    CHECK_EQ(b.size(), size_t(44 + bytes));
    CHECK(std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVEfmt ", 8) == 0
          && std::memcmp(b.data() + 36, "data", 4) == 0);
    CHECK_EQ(le32(b, 4), bytes + 36);
    CHECK_EQ(le32(b, 16), 16u);
    CHECK_EQ(le16(b, 20), 1);
    CHECK_EQ(le16(b, 22), 1);
    CHECK_EQ(le32(b, 24), 16000u);
    CHECK_EQ(le32(b, 28), 32000u);
    CHECK_EQ(le16(b, 32), 2);
    CHECK_EQ(le16(b, 34), 16);
    CHECK_EQ(le32(b, 40), bytes);
    // The size is checked first so that the loop can't read past the end. Sample i must hold the
    // value i; the 19700 samples stay below 65536, so the numbers don't wrap, and a lost, repeated
    // or swapped buffer shows.
    bool inOrder = b.size() == 44 + bytes;
    for (uint32_t i = 0; inOrder && i < bytes / 2; ++i)
        inOrder = le16(b, 44 + 2 * i) == uint16_t(i);
    CHECK(inOrder);
    DeleteFileW(path.c_str());

    // Stop and cancel while idle do nothing.
    CHECK(WaveRecorder::Stop() == RecordStop::idle);
    CHECK(!WaveRecorder::Cancel());
    // Still the one reset of the real stop: the idle calls never reached the driver.
    CHECK_EQ(driver.resets, 1);
}

void cancelDeletesTheFile()
{
    FedDriver driver;
    WaveRecorder::SetOps(driver.ops());
    const std::wstring path = tempFolder() + L"dravix-cancel.wav";
    CHECK(WaveRecorder::Start(toUtf8(path), -1));
    // Device -1 goes straight to the default, with no other device tried first.
    CHECK(driver.opens == (std::vector<UINT>{WAVE_MAPPER}));
    CHECK(driver.deliver(3, 3200));
    CHECK(isSuccess(AudioChannelHandler("cancelRecord", {})));
    CHECK(!exists(path));
    CHECK(!WaveRecorder::IsRecording());
    CHECK_EQ(driver.releasedWhileQueued, 0);
    // Recording again afterwards works.
    CHECK(WaveRecorder::Start(toUtf8(path), 0));
    CHECK(WaveRecorder::Stop() == RecordStop::saved);
    // Nothing was delivered and the reset returned empty buffers, so a saved recording is just its
    // header.
    CHECK_EQ(readFile(path).size(), size_t(44));
    DeleteFileW(path.c_str());
}

// A failing start leaves the recorder idle with its device closed.
void failedStarts()
{
    struct Case {
        const char *name;
        bool failDefault, failAdd, failStart;
        int addsBeforeFailure;
        // How often the device should be closed: once if it was opened, not at all if no open
        // succeeded.
        int closes;
    };
    for (const Case &c : {Case{"no device opens", true, false, false, 0, 0}, Case{"a buffer is refused", false, true, false, 2, 1},
                          Case{"the device does not start", false, false, true, 0, 1}}) {
        wine_check::currentCase = c.name;
        FedDriver driver;
        // Device 1 is refused in every row, so each start goes on to the default and the row
        // decides what fails there.
        driver.failExplicit = true;
        driver.failDefault = c.failDefault;
        driver.failAdd = c.failAdd;
        driver.addsBeforeFailure = c.addsBeforeFailure;
        driver.failStart = c.failStart;
        WaveRecorder::SetOps(driver.ops());
        const std::wstring path = tempFolder() + L"dravix-failed.wav";
        CHECK(!WaveRecorder::Start(toUtf8(path), 1));
        CHECK(!WaveRecorder::IsRecording());
        CHECK_EQ(driver.closes, c.closes);
        CHECK_EQ(driver.releasedWhileQueued, 0);
        // After an open, each header that was prepared must be unprepared again, even when only
        // some of them were queued.
        CHECK_EQ(driver.unprepared, c.closes ? driver.prepared : 0);
        CHECK(readFile(path) == std::vector<uint8_t>(44, 0));
        DeleteFileW(path.c_str());
        // Nothing is left half-open: the next start succeeds.
        FedDriver healthy;
        WaveRecorder::SetOps(healthy.ops());
        CHECK(WaveRecorder::Cancel() == false);
        CHECK(WaveRecorder::Start(toUtf8(path), -1));
        CHECK(WaveRecorder::Cancel());
        CHECK(!exists(path));
    }
}

} // namespace

int main()
{
    RUN_CASE(withoutDevices);
    RUN_CASE(badArguments);
    RUN_CASE(utf8ToWide);
    RUN_CASE(repairOnWindowsPaths);
    RUN_CASE(recordingHeaderWrite);
    RUN_CASE(deviceList);
    RUN_CASE(fedRecording);
    RUN_CASE(cancelDeletesTheFile);
    RUN_CASE(failedStarts);
    // The recorder still holds functions pointing at a driver that went away with the last case,
    // so they are replaced before the program ends.
    WaveRecorder::SetOps(WaveInOps::system());
    return wine_check::finishChecks();
}
