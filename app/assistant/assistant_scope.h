#pragma once
// The assistant of one application instance: its settings, its audio companion over the host's
// channel and, on first use, its controller over the session's server client.

#include <memory>

class AssistantAudio;
class AssistantController;
class AssistantSettings;
class ApiClient;
class KVStore;
class Messenger;

#include <functional>

class AssistantServices {
public:
    // `messenger`: the host's channels (none: no audio). `client`: the session's server client.
    AssistantServices(Messenger *messenger, std::function<ApiClient *()> client, KVStore *store = nullptr);
    ~AssistantServices();

    AssistantSettings &settings() const { return *m_settings; }
    AssistantAudio &audio() const { return *m_audio; }
    // Created on first use; it then looks at the server's conversation right away.
    AssistantController &controller();
    // The host is tearing down: the controller goes and the companion is released (playback
    // stopped over the channel, the last reply's file deleted). The destructor calls no channel.
    void shutDown();

private:
    std::function<ApiClient *()> m_client;
    std::unique_ptr<AssistantSettings> m_settings;
    std::unique_ptr<AssistantAudio> m_audio;
    std::unique_ptr<AssistantController> m_controller;
};
