/*
 * Plays WAV files and records from a wave-in device into one. While recording, the driver's
 * callback signals an event, and a writer thread appends the filled buffers to the file and queues
 * them again. Start writes an empty header that Stop replaces once the byte count is known. The
 * recorder's state is one object for the process, and its driver calls go through a replaceable
 * table of functions. Stop must end the writer before it resets the device, and Cancel is a Stop
 * followed by deleting the file.
 */
#include "audio_windows.h"

#include "host/channels/audio_wav.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace winaudio {
namespace {

std::string utf8(const wchar_t *text)
{
    if (!text || !*text)
        return {};
    // The length -1 makes the count include the closing zero: "Mic" gives 4, so the string gets 3
    // characters, and a count of 1 is an empty text.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void logLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One WriteFile call without a retry. Success does not prove that the full size went out, so
// callers compare or add up `written`.
bool writeAll(HANDLE file, const void *data, DWORD size, DWORD *written)
{
    *written = 0;
    return WriteFile(file, data, size, written, nullptr) != FALSE;
}

// The recorder's state: one for the process. `recording` changes only by exchange and is read
// without the lock; everything else is guarded by `lock`.
struct RecorderState {
    std::atomic<bool> recording{false};
    std::mutex lock;
    HWAVEIN device = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Sample bytes written so far, without the header; Stop puts this number into the header.
    uint32_t byteCount = 0;
    // Kept so that Cancel knows which file to delete; empty when no recording is open.
    std::wstring path;
    // Each header points into its buffer, so the vectors must not be resized or freed while the
    // driver has them.
    std::vector<uint8_t> buffers[kRecordBufferCount];
    WAVEHDR headers[kRecordBufferCount] = {};
    int next = 0; // the buffer the driver fills next: buffers come back in queue order
    HANDLE dataReady = nullptr; // set by the driver's callback
    HANDLE quit = nullptr;      // set by Stop for the writer thread
    std::thread writer;
    WaveInOps ops = WaveInOps::system();

    // A process that ends while recording must not end in std::terminate.
    ~RecorderState()
    {
        if (writer.joinable())
            writer.detach();
    }
};

RecorderState &state()
{
    // Built on first use, and the language makes that first use thread-safe.
    static RecorderState s;
    return s;
}

// Writes the filled buffers from `next` on, in order, and hands each back to the driver when
// `requeue` is set. Runs with the lock held, on the writer thread or in Stop.
void drainFilledBuffers(RecorderState &s, bool requeue)
{
    // One round over the buffers at most, so a driver that refills quickly cannot keep the lock
    // held without end.
    for (int i = 0; i < kRecordBufferCount; ++i) {
        WAVEHDR &h = s.headers[s.next];
        // Stops at the first unfilled buffer even if a later one is marked done, which keeps the
        // samples in order.
        if (!(h.dwFlags & WHDR_DONE))
            return;
        if (h.dwBytesRecorded > 0 && s.file != INVALID_HANDLE_VALUE) {
            // Appends, so the samples follow the header's reserved bytes.
            SetFilePointer(s.file, 0, nullptr, FILE_END);
            DWORD written = 0;
            writeAll(s.file, h.lpData, h.dwBytesRecorded, &written);
            s.byteCount += written; // a failed write loses that buffer, never the header's truth
        }
        // Count and flag are cleared before the buffer goes back; otherwise a later pass could
        // take the old samples for new ones.
        h.dwBytesRecorded = 0;
        h.dwFlags &= ~DWORD(WHDR_DONE);
        // Wraps around: with four buffers, 3 is followed by 0.
        s.next = (s.next + 1) % kRecordBufferCount;
        if (requeue) {
            const MMRESULT r = s.ops.addBuffer(s.device, &h);
            if (r != MMSYSERR_NOERROR)
                logLine("Record: waveInAddBuffer failed code=%u (recorder may have stopped)", unsigned(r));
        }
    }
}

void writerLoop()
{
    RecorderState &s = state();
    // Quit stands first because the wait reports the lowest signalled index, so it wins when both
    // are set. The handles stay valid for the thread's life, as it is joined before closeEvents().
    const HANDLE events[2] = {s.quit, s.dataReady};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1)
            return; // quit, or the events are gone
        std::lock_guard<std::mutex> guard(s.lock);
        // Recording may have ended between the wake and the lock. The filled buffers are then left
        // for Stop, which drains them itself.
        if (!s.recording.load())
            continue;
        // Several buffers can fill behind a single wake, since an event does not count; the drain
        // takes all that are ready.
        drainFilledBuffers(s, true);
    }
}

void closeEvents(RecorderState &s)
{
    for (HANDLE *e : {&s.dataReady, &s.quit}) {
        if (*e)
            CloseHandle(*e);
        *e = nullptr;
    }
}

// Undoes a start that got as far as an open device; with the lock held.
void abandonStart(RecorderState &s, int prepared)
{
    // Reset makes the driver give back the queued buffers; a header still queued cannot be
    // unprepared, nor the device closed. `prepared` counts the headers to undo: when preparing
    // buffer 2 fails it is 2, covering buffers 0 and 1.
    s.ops.reset(s.device);
    for (int i = 0; i < prepared; ++i)
        s.ops.unprepare(s.device, &s.headers[i]);
    s.ops.close(s.device);
    CloseHandle(s.file);
    s.device = nullptr;
    s.file = INVALID_HANDLE_VALUE;
    s.path.clear();
    // Swapping with an empty vector frees the memory, which clear() would keep reserved.
    for (auto &b : s.buffers)
        std::vector<uint8_t>().swap(b);
    closeEvents(s);
}

} // namespace

std::wstring Utf8ToWide(const std::string &text)
{
    if (text.empty())
        return {};
    // The length is passed explicitly, so unlike in utf8() the count holds no closing zero.
    // Failure gives an empty string, which PlayWav and Start reject as a path.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

bool RepairWavHeader(const std::wstring &path)
{
    // Other writers are not admitted while this handle is open, and a file that is still being
    // recorded cannot be opened here at all.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    uint8_t head[kWavRepairReadBytes];
    DWORD read = 0;
    bool changed = false;
    // Files shorter than a header are left alone, as are those over 0xFFFFFFFF bytes, since a WAV
    // size field has 32 bits.
    if (GetFileSizeEx(file, &size) && size.QuadPart >= LONGLONG(kWavHeaderBytes) && size.QuadPart <= 0xFFFFFFFFLL
        && ReadFile(file, head, DWORD(sizeof head), &read, nullptr)) {
        const auto repair = PlanWavSizeRepair(head, read, uint64_t(size.QuadPart));
        auto patch = [&](LONG offset, uint32_t value) {
            uint8_t bytes[4];
            PutLe32(bytes, value);
            DWORD written = 0;
            if (SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER
                && writeAll(file, bytes, 4, &written) && written == 4)
                changed = true;
        };
        // The RIFF size sits at byte 4, behind the four-letter tag. The data size likewise follows
        // its chunk's tag: a chunk at offset 36 is patched at 40. Each size is written only when
        // the plan holds a value for it.
        if (repair && repair->riffSize)
            patch(4, *repair->riffSize);
        if (repair && repair->dataSize)
            patch(LONG(repair->dataChunkOffset + 4), *repair->dataSize);
    }
    CloseHandle(file);
    return changed;
}

bool PlayWav(const std::string &pathUtf8)
{
    const std::wstring path = Utf8ToWide(pathUtf8);
    if (path.empty())
        return false;
    // The result is ignored, because false can also mean that the header needed no change.
    RepairWavHeader(path);
    // An asynchronous PlaySound accepts the call before it opens the file or a device, so a
    // missing file or a PC without any output would be reported as playing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    if (waveOutGetNumDevs() == 0)
        return false;
    // Returns at once while the sound plays on. SND_NODEFAULT keeps Windows from playing its
    // default sound when the file cannot be played.
    return PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

void StopSound()
{
    // A null sound name ends what is playing.
    PlaySoundW(nullptr, nullptr, 0);
}

WaveInOps WaveInOps::system()
{
    // The lambdas supply the structure sizes that the system calls want, so a replacement table
    // need not deal with them.
    WaveInOps ops;
    ops.numDevs = [] { return waveInGetNumDevs(); };
    ops.getDevCaps = [](UINT id, WAVEINCAPSW *caps) { return waveInGetDevCapsW(id, caps, sizeof *caps); };
    ops.open = [](HWAVEIN *device, UINT id, const WAVEFORMATEX *format, DWORD_PTR callback, DWORD_PTR instance,
                  DWORD flags) { return waveInOpen(device, id, format, callback, instance, flags); };
    ops.prepare = [](HWAVEIN d, WAVEHDR *h) { return waveInPrepareHeader(d, h, sizeof *h); };
    ops.unprepare = [](HWAVEIN d, WAVEHDR *h) { return waveInUnprepareHeader(d, h, sizeof *h); };
    ops.addBuffer = [](HWAVEIN d, WAVEHDR *h) { return waveInAddBuffer(d, h, sizeof *h); };
    ops.start = [](HWAVEIN d) { return waveInStart(d); };
    ops.stop = [](HWAVEIN d) { return waveInStop(d); };
    ops.reset = [](HWAVEIN d) { return waveInReset(d); };
    ops.close = [](HWAVEIN d) { return waveInClose(d); };
    return ops;
}

std::vector<std::string> EnumerateRecordDevices(const WaveInOps &ops)
{
    std::vector<std::string> names;
    const UINT count = ops.numDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSW caps{};
        // A device that cannot be queried still gets an empty name, because list positions serve
        // as device ids: if device 1 of three fails, device 2 stays at index 2.
        names.push_back(ops.getDevCaps(id, &caps) == MMSYSERR_NOERROR ? utf8(caps.szPname) : std::string());
    }
    return names;
}

void CALLBACK WaveInCallback(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR)
{
    // Inside the driver's callback only SetEvent is safe; the writer thread does the rest.
    RecorderState &s = state();
    // Opening and closing messages are ignored, and so are buffers returned once recording is
    // false. No lock is taken, since Start holds it while calling the driver and a callback
    // waiting for it could block both.
    if (message != WIM_DATA || !s.recording.load() || param1 == 0)
        return;
    if (HANDLE e = s.dataReady)
        SetEvent(e);
}

bool WaveRecorder::Start(const std::string &pathUtf8, int deviceId)
{
    const std::wstring path = Utf8ToWide(pathUtf8);
    if (path.empty())
        return false;
    RecorderState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The device is checked too: during a Stop `recording` is already false while the old device
    // is still open.
    if (s.recording.load() || s.device)
        return false;
    // A writer left from an earlier recording has ended; its thread object is released here.
    if (s.writer.joinable())
        s.writer.join();
    // An existing file is emptied, and share mode 0 keeps others from opening it until the handle
    // closes.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Reserves the header's place so that samples start right behind it.
    const uint8_t placeholder[kWavHeaderBytes] = {};
    DWORD written = 0;
    writeAll(file, placeholder, DWORD(sizeof placeholder), &written);

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kRecordChannels;
    format.nSamplesPerSec = kRecordSampleRate;
    format.wBitsPerSample = kRecordBitsPerSample;
    format.nBlockAlign = kRecordBlockAlign;
    format.nAvgBytesPerSec = kRecordBytesPerSecond;
    const auto callback = reinterpret_cast<DWORD_PTR>(&WaveInCallback);
    // The events exist before the device: the driver may call back as soon as it opens.
    s.dataReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Quit is a manual-reset event and stays set once signalled, whereas dataReady resets itself
    // with each wake.
    s.quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.dataReady || !s.quit) {
        closeEvents(s);
        CloseHandle(file);
        return false;
    }
    HWAVEIN device = nullptr;
    UINT opened = deviceId < 0 ? WAVE_MAPPER : UINT(deviceId);
    MMRESULT r = s.ops.open(&device, opened, &format, callback, 0, CALLBACK_FUNCTION);
    // When the chosen device does not open, the system's default mapping is tried once. `opened`
    // follows, so the log shows the device really used; the mapper prints as 4294967295.
    if (r != MMSYSERR_NOERROR && opened != WAVE_MAPPER) {
        opened = WAVE_MAPPER;
        r = s.ops.open(&device, opened, &format, callback, 0, CALLBACK_FUNCTION);
    }
    if (r != MMSYSERR_NOERROR) {
        closeEvents(s);
        CloseHandle(file); // the placeholder stays; the caller deletes it
        return false;
    }

    // Room for 1600 sample frames. The log line below states 100 ms as a fixed number, which holds
    // at 16000 frames a second, so change rate, length and text together.
    const DWORD length = DWORD(kRecordBlockAlign) * 1600;
    s.byteCount = 0;
    s.device = device;
    s.file = file;
    s.path = path;
    s.next = 0;
    for (int i = 0; i < kRecordBufferCount; ++i) {
        s.buffers[i].assign(length, 0);
        WAVEHDR &h = s.headers[i];
        std::memset(&h, 0, sizeof h);
        h.lpData = reinterpret_cast<LPSTR>(s.buffers[i].data());
        h.dwBufferLength = length;
        if (s.ops.prepare(device, &h) != MMSYSERR_NOERROR) {
            // Buffer i was not prepared, so only those before it are undone; when queuing fails it
            // was, hence the i + 1 there.
            abandonStart(s, i);
            return false;
        }
        if (s.ops.addBuffer(device, &h) != MMSYSERR_NOERROR) {
            abandonStart(s, i + 1);
            return false;
        }
    }
    // Set before the device starts, because the callback and the writer both ignore data while it
    // is false.
    s.recording.exchange(true);
    s.writer = std::thread(writerLoop);
    if (s.ops.start(device) != MMSYSERR_NOERROR) {
        s.recording.exchange(false);
        SetEvent(s.quit);
        s.writer.join();
        abandonStart(s, kRecordBufferCount);
        return false;
    }
    logLine("Record: start device=%u %dHz/%dch/%dbit buffer=%lums x%d", opened, int(kRecordSampleRate),
            int(kRecordChannels), int(kRecordBitsPerSample), 100ul, kRecordBufferCount);
    return true;
}

bool WriteRecordingHeader(HANDLE file, uint32_t byteCount)
{
    const auto header = RecordingWavHeader(byteCount);
    DWORD written = 0;
    // Overwrites the placeholder at the start of the file; true needs the whole header on disk,
    // not a part of it.
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER
           && writeAll(file, header.data(), DWORD(header.size()), &written) && written == DWORD(header.size());
}

RecordStop WaveRecorder::Stop()
{
    RecorderState &s = state();
    // The exchange lets one of several simultaneous callers through; the others get idle and touch
    // nothing.
    if (!s.recording.exchange(false))
        return RecordStop::idle;
    // The writer ends first, outside the lock: from now on no one hands buffers back to the
    // driver, so the reset below returns every one of them.
    SetEvent(s.quit);
    if (s.writer.joinable())
        s.writer.join();
    // The driver hands back every queued buffer, the partly filled one included.
    s.ops.stop(s.device);
    s.ops.reset(s.device);
    std::lock_guard<std::mutex> guard(s.lock);
    // Collects the buffers that the reset returned, without queuing them again, so the tail of the
    // recording reaches the file before the header is written.
    drainFilledBuffers(s, false);
    for (auto &h : s.headers)
        s.ops.unprepare(s.device, &h);
    s.ops.close(s.device);
    const bool headerWritten = s.file != INVALID_HANDLE_VALUE && WriteRecordingHeader(s.file, s.byteCount);
    if (!headerWritten)
        logLine("Record: header write failed code=%lu", static_cast<unsigned long>(GetLastError()));
    // 32000 is the bytes per second for the displayed time: 48000 bytes show as 1.50s. It is a
    // literal and must follow any change of the recording format.
    logLine("Record: stop bytes=%lu (%.2fs)", static_cast<unsigned long>(s.byteCount), s.byteCount / 32000.0);
    if (s.file != INVALID_HANDLE_VALUE)
        CloseHandle(s.file);
    s.file = INVALID_HANDLE_VALUE;
    // A null device is what allows the next Start.
    s.device = nullptr;
    s.path.clear();
    for (auto &b : s.buffers)
        std::vector<uint8_t>().swap(b);
    closeEvents(s);
    return headerWritten ? RecordStop::saved : RecordStop::headerFailed;
}

bool WaveRecorder::Cancel()
{
    RecorderState &s = state();
    std::wstring path;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Copied before Stop, which clears the path.
        path = s.path;
    }
    const bool stopped = Stop() != RecordStop::idle;
    // The file can be deleted only now, since the recorder's handle allowed no sharing until Stop
    // closed it. A failed deletion does not change the result.
    if (stopped && !path.empty())
        DeleteFileW(path.c_str());
    return stopped;
}

bool WaveRecorder::IsRecording()
{
    return state().recording.load();
}

void WaveRecorder::SetOps(const WaveInOps &ops)
{
    RecorderState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Swap the table while nothing records: Stop closes the device through whichever table is set
    // at that moment.
    s.ops = ops;
}

WaveInOps WaveRecorder::Ops()
{
    RecorderState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Returns a copy, so the caller can use it after the lock is gone.
    return s.ops;
}

AudioChannelAnswer AudioChannelHandler(const std::string &method, const AudioCallArguments &arguments)
{
    using namespace audio_texts;
    AudioChannelAnswer answer;
    // Both helpers fill the shared answer and return a copy, so other fields such as `devices`
    // must be set before they are called.
    auto fail = [&answer](const char *code, const char *message) {
        answer.kind = AudioChannelAnswer::Kind::Error;
        answer.code = code;
        answer.message = message;
        return answer;
    };
    auto ok = [&answer] {
        answer.kind = AudioChannelAnswer::Kind::Success;
        return answer;
    };
    if (method == "playWav") {
        if (!arguments.text || arguments.text->empty())
            return fail(kBadArgs, kMissingPlayPath);
        return PlayWav(*arguments.text) ? ok() : fail(kPlayFailed, kPlayFailedMessage);
    }
    if (method == "stop") {
        StopSound();
        return ok();
    }
    if (method == "listRecordDevices") {
        answer.devices = EnumerateRecordDevices(WaveRecorder::Ops());
        return ok();
    }
    if (method == "startRecord") {
        // The path counts only when the arguments came as a map; otherwise it is empty and the
        // call is refused.
        const std::string path = arguments.isMap ? arguments.path.value_or("") : std::string();
        if (path.empty())
            return fail(kBadArgs, kMissingRecordPath);
        // A missing device becomes -1, which Start maps to the system's default input.
        return WaveRecorder::Start(path, arguments.device.value_or(-1)) ? ok() : fail(kRecordFailed, kRecordFailedMessage);
    }
    // Stopping while idle is a success too; only a header that could not be written is an error.
    if (method == "stopRecord")
        return WaveRecorder::Stop() == RecordStop::headerFailed ? fail(kRecordFailed, kRecordSaveFailedMessage) : ok();
    if (method == "cancelRecord") {
        // The result is dropped, so cancelling without a recording also succeeds.
        WaveRecorder::Cancel();
        return ok();
    }
    // An unknown method gets the answer as it was constructed, with neither helper applied.
    return answer;
}

} // namespace winaudio
