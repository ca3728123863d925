#pragma once
// The host's audio on Windows, without Qt: WAV playback through the system's sound playback
// (PlaySound), recording through wave-in into a WAV file, the device list, and the channel's
// answers to "com.qiv.pos/audio".
//
// Recording: WaveRecorder is process-wide. The wave-in driver's callback only signals an event;
// a writer thread of the recorder's own writes the filled buffers to the file and queues them
// again, in the order the driver filled them, under the recorder lock, which Stop takes too.
// Wave functions are never called from inside the driver's callback.

#include <windows.h>

#include <mmsystem.h>

#include "host/channels/audio_wav.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace winaudio {

// UTF-8 to UTF-16; invalid sequences become U+FFFD; an empty or unconvertible text gives "".
std::wstring Utf8ToWide(const std::string &text);

// Starts playing the file asynchronously, after RepairWavHeader; replaces what was playing.
// False when the path is empty, the file can't be read, the PC has no sound output or the
// system refuses the sound.
bool PlayWav(const std::string &pathUtf8);
// Stops whatever sound the system plays for this process.
void StopSound();

// Writes the RIFF and data size fields of a WAV file whose writer did not know its length;
// true when it changed the file. The file is shared for reading meanwhile.
bool RepairWavHeader(const std::wstring &path);

// Writes the header of a recording of `byteCount` audio bytes at the start of the file; false
// when the file refused it.
bool WriteRecordingHeader(HANDLE file, uint32_t byteCount);

// The wave-in calls the recorder and the device list make; tests put a fed driver in place.
struct WaveInOps {
    std::function<UINT()> numDevs;
    std::function<MMRESULT(UINT id, WAVEINCAPSW *caps)> getDevCaps;
    std::function<MMRESULT(HWAVEIN *device, UINT id, const WAVEFORMATEX *format, DWORD_PTR callback,
                           DWORD_PTR instance, DWORD flags)>
        open;
    std::function<MMRESULT(HWAVEIN, WAVEHDR *)> prepare;
    std::function<MMRESULT(HWAVEIN, WAVEHDR *)> unprepare;
    std::function<MMRESULT(HWAVEIN, WAVEHDR *)> addBuffer;
    std::function<MMRESULT(HWAVEIN)> start;
    std::function<MMRESULT(HWAVEIN)> stop;
    std::function<MMRESULT(HWAVEIN)> reset;
    std::function<MMRESULT(HWAVEIN)> close;

    static WaveInOps system();
};

// The names of the wave-in devices (UTF-8), index = device id; "" where the capabilities
// can't be read.
std::vector<std::string> EnumerateRecordDevices(const WaveInOps &ops = WaveInOps::system());

// The wave-in driver's callback: on a filled buffer while recording, wakes the writer thread.
void CALLBACK WaveInCallback(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

class WaveRecorder {
public:
    // Records 16 kHz mono 16-bit PCM into `pathUtf8` (replaced) from device `deviceId`, below 0
    // the system default; an explicit device that can't be opened falls back to the default.
    // False while recording or when no device opens (the file then keeps 44 zero bytes).
    static bool Start(const std::string &pathUtf8, int deviceId);
    // How the stop went; a recording stops even when its header cannot be written.
    static RecordStop Stop();
    // Stop, and delete the file of the stopped recording.
    static bool Cancel();
    static bool IsRecording();

    // The wave-in calls used from the next Start on (tests); the system's by default.
    static void SetOps(const WaveInOps &ops);
    // The calls in use; the channel lists its devices through them as well.
    static WaveInOps Ops();

    WaveRecorder() = delete;
};

// The arguments of a call as the channel's codec delivered them: a text argument, or a map
// whose "path" was a text and whose "device" was a 32-bit integer (else absent).
struct AudioCallArguments {
    std::optional<std::string> text;
    bool isMap = false;
    std::optional<std::string> path;
    std::optional<std::int32_t> device;
};

struct AudioChannelAnswer {
    enum class Kind { Success, Error, NotImplemented } kind = Kind::NotImplemented;
    std::string code;
    std::string message;
    std::vector<std::string> devices; // "listRecordDevices"
};

AudioChannelAnswer AudioChannelHandler(const std::string &method, const AudioCallArguments &arguments);

} // namespace winaudio
