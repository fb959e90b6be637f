#include "platform/MessageQueue.h"

#include "platform/InputDevices.h"

#include <SDL.h>

namespace
{
int g_iQueueUsers = 0;
// The event type of the messages the engine posts to itself; 0 until the queue first opens.
Uint32 g_uPostedType = 0;

EWindowMessage TranslateWindowEvent(const SDL_WindowEvent& event, SWindowMessage& message)
{
    switch (event.event)
    {
    case SDL_WINDOWEVENT_CLOSE:
        return EWindowMessage::Close;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        return EWindowMessage::Activate;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        return EWindowMessage::Deactivate;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        message.m_iParam = event.data1;
        message.m_iParam2 = event.data2;
        return EWindowMessage::Size;
    default:
        return EWindowMessage::Other;
    }
}

SWindowMessage Translate(const SDL_Event& event)
{
    SWindowMessage message;
    if (g_uPostedType != 0 && event.type == g_uPostedType)
    {
        message.m_eType = EWindowMessage(event.user.code);
        message.m_iParam = int32_t(reinterpret_cast<intptr_t>(event.user.data1));
        message.m_iParam2 = int32_t(reinterpret_cast<intptr_t>(event.user.data2));
        return message;
    }
    switch (event.type)
    {
    case SDL_QUIT:
        // The desktop's request to end (the last window closed, or a terminal's interrupt): the
        // game closes its window in order, as for the window's close button.
        message.m_eType = EWindowMessage::Close;
        break;
    case SDL_WINDOWEVENT:
        message.m_eType = TranslateWindowEvent(event.window, message);
        break;
    default:
        message.m_eType = EWindowMessage::Other;
        break;
    }
    return message;
}
} // namespace

bool OpenMessageQueue()
{
    if (g_iQueueUsers == 0)
    {
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
            return false;
        if (g_uPostedType == 0)
        {
            Uint32 type = SDL_RegisterEvents(1);
            if (type == Uint32(-1))
            {
                SDL_QuitSubSystem(SDL_INIT_EVENTS);
                return false;
            }
            g_uPostedType = type;
        }
    }
    ++g_iQueueUsers;
    return true;
}

void CloseMessageQueue()
{
    if (g_iQueueUsers > 0 && --g_iQueueUsers == 0)
    {
        // What is still queued was meant for windows that are gone: the Quit a destroyed window
        // posted must not end the loop of the next window the process opens.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
}

bool PeekWindowMessage(SWindowMessage& message)
{
    if (g_iQueueUsers == 0)
        return false;
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return false;
    // Keys, mouse and joysticks go to the input devices' queues, read in the next update.
    message = RouteInputEvent(event) ? SWindowMessage {} : Translate(event);
    return true;
}

bool PostWindowMessage(const SWindowMessage& message)
{
    if (g_iQueueUsers == 0)
        return false;
    SDL_Event event {};
    event.type = g_uPostedType;
    event.user.code = int32_t(message.m_eType);
    event.user.data1 = reinterpret_cast<void*>(intptr_t(message.m_iParam));
    event.user.data2 = reinterpret_cast<void*>(intptr_t(message.m_iParam2));
    return SDL_PushEvent(&event) == 1;
}
