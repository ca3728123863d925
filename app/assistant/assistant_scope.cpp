/*
 * Owns the assistant's settings and audio from construction on and builds the controller over both
 * at the first request.
 */
#include "assistant/assistant_scope.h"

#include "assistant/assistant_audio.h"
#include "assistant/assistant_controller.h"
#include "assistant/assistant_settings.h"

AssistantServices::AssistantServices(Messenger *messenger, std::function<ApiClient *()> client, KVStore *store)
    : m_client(std::move(client)),
      m_settings(std::make_unique<AssistantSettings>(store)),
      m_audio(std::make_unique<AssistantAudio>(messenger))
{
}

AssistantServices::~AssistantServices()
{
    // The controller was built from the audio and settings objects, so it goes while both still
    // exist.
    m_controller.reset();
    m_audio->forgetSpeech();
}

void AssistantServices::shutDown()
{
    m_controller.reset();
    m_audio->releaseDetached();
}

AssistantController &AssistantServices::controller()
{
    if (!m_controller)
        m_controller = std::make_unique<AssistantController>(AssistantApi(m_client), *m_audio, *m_settings);
    return *m_controller;
}
