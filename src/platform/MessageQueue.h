#pragma once

#include <cstdint>

// The program's message queue: the window system's events for the game window, and the messages
// the engine posts to itself (close the window, end the loop). The message loop takes one
// message when there is one and paints a frame when there is none, so a frame runs exactly when
// the queue is empty. Everything here runs on the engine thread.
enum class EWindowMessage : int32_t
{
    Quit,        // ends the message loop; m_iParam is the program's exit code
    Close,       // the user, the desktop or the game asks the window to close
    Activate,    // the window gained the keyboard focus
    Deactivate,  // the window lost it
    Size,        // the client area changed: m_iParam width, m_iParam2 height
    Paint,       // never queued: the loop's own request for a frame when the queue is empty
    Other,       // anything else the window system says; nothing is done with it
};

struct SWindowMessage
{
    EWindowMessage m_eType = EWindowMessage::Other;
    int32_t m_iParam = 0;
    int32_t m_iParam2 = 0;
};

// Keys, mouse and joysticks are not messages: the queue hands their events to the input
// devices (platform/InputDevices.h), which the input manager reads once per update step.

// The window system's own screen-saver and monitor power-down requests never reach the queue:
// the screen saver stays off while a window is open.

// Opens the queue (counted: the last Close shuts it); works without a display.
bool OpenMessageQueue();
void CloseMessageQueue();

// Takes the oldest message; false when the queue is empty.
bool PeekWindowMessage(SWindowMessage& message);
// Appends a message behind everything already queued; false when the queue is not open.
bool PostWindowMessage(const SWindowMessage& message);
inline bool PostQuitMessage(int32_t exitCode)
{
    return PostWindowMessage({EWindowMessage::Quit, exitCode, 0});
}
