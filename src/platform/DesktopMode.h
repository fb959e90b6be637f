#pragma once

#include "platform/Window.h"

#include <string>
#include <vector>

// The desktop's screen mode, switched for the whole desktop the way a program without a
// full-screen window of its own switches it (the installer): the change lasts until the next
// one. The display's modes are SDL's list (ListDisplayModes); the switch goes through the X
// server's RandR extension, since SDL changes modes only for a full-screen window and gives the
// desktop back when that window goes. The colour depth is the X server's own and never changes.
//
// The first switch remembers the mode the desktop had. It comes back through RestoreDesktopMode,
// a switch back to it, the process's exit, and the signals that end a process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, and the faults SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), whose handlers put it
// back and then let the signal do what it would have done.

// What lists and switches the modes: the display's, or a test's.
class CDesktopModes
{
public:
    virtual ~CDesktopModes() = default;
    // Every mode the display offers.
    virtual std::vector<SDisplayMode> ListModes() = 0;
    // The mode the desktop has now; false without a display.
    virtual bool GetMode(SDisplayMode& mode) = 0;
    // Switches the desktop to a mode of the list; false, with the reason, when the display refuses.
    // It also runs inside the signal handlers that put the desktop back.
    virtual bool SwitchMode(const SDisplayMode& mode, std::string& error) = 0;
};

std::vector<SDisplayMode> ListDesktopModes();
bool GetDesktopMode(SDisplayMode& mode);
// Switches; the first switch remembers the desktop's mode and sets up its return.
bool SwitchDesktopMode(const SDisplayMode& mode, std::string& error);
// Back to the mode the desktop had before the first switch; true when nothing was switched.
bool RestoreDesktopMode(std::string& error);

// Test seam: the modes are the given one's until it is taken away (null); what was switched
// before is forgotten, so that the display is never switched back to a fake's mode.
void UseDesktopModes(CDesktopModes* modes);
