#include "platform/DesktopMode.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
// The X server's own modes: sizes through RandR on a connection of its own, which stays open
// while the desktop is switched so that a signal handler can put it back without making one.
class CRandRModes final : public CDesktopModes
{
public:
    ~CRandRModes() override
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }

    std::vector<SDisplayMode> ListModes() override { return ListDisplayModes(); }

    bool GetMode(SDisplayMode& mode) override
    {
        // SDL keeps the size it found at its start: RandR tells the size now. Without RandR the
        // size cannot have changed.
        XRRScreenConfiguration* config = Configuration();
        if (!config)
            return m_pDisplay && GetCurrentDisplayMode(mode);
        Rotation rotation = 0;
        const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
        int count = 0;
        const XRRScreenSize* sizes = XRRConfigSizes(config, &count);
        const bool found = sizes && current < count;
        if (found)
        {
            mode.m_iWidth = sizes[current].width;
            mode.m_iHeight = sizes[current].height;
            mode.m_iBitsPerPixel = DefaultDepth(m_pDisplay, DefaultScreen(m_pDisplay));
            mode.m_iRefreshRate = XRRConfigCurrentRate(config);
        }
        XRRFreeScreenConfigInfo(config);
        return found;
    }

    bool SwitchMode(const SDisplayMode& mode, std::string& error) override
    {
        XRRScreenConfiguration* config = Configuration();
        if (!config)
        {
            error = m_pDisplay ? "the X server cannot change its screen size (no RandR)" : "there is no X display";
            return false;
        }
        Rotation rotation = 0;
        XRRConfigCurrentConfiguration(config, &rotation);
        int count = 0;
        const XRRScreenSize* sizes = XRRConfigSizes(config, &count);
        int index = -1;
        for (int i = 0; i < count && index < 0; ++i)
            if (sizes[i].width == mode.m_iWidth && sizes[i].height == mode.m_iHeight)
                index = i;
        Status status = RRSetConfigFailed;
        if (index >= 0)
        {
            status = XRRSetScreenConfig(m_pDisplay, config, DefaultRootWindow(m_pDisplay), SizeID(index), rotation,
                                        CurrentTime);
            XSync(m_pDisplay, False);
        }
        XRRFreeScreenConfigInfo(config);
        if (index < 0)
            error = "the X server has no screen size " + std::to_string(mode.m_iWidth) + "x" +
                    std::to_string(mode.m_iHeight);
        else if (status != RRSetConfigSuccess)
            error = "the X server refused the screen size " + std::to_string(mode.m_iWidth) + "x" +
                    std::to_string(mode.m_iHeight);
        return index >= 0 && status == RRSetConfigSuccess;
    }

private:
    XRRScreenConfiguration* Configuration()
    {
        // A server whose last client has just left resets itself and turns connections away for a
        // moment (Xvfb does, without -noreset): a few tries get past it.
        for (int attempt = 0; !m_pDisplay && attempt < ConnectAttempts; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ConnectPause));
            m_pDisplay = XOpenDisplay(nullptr);
        }
        int eventBase = 0;
        int errorBase = 0;
        if (!m_pDisplay || !XRRQueryExtension(m_pDisplay, &eventBase, &errorBase))
            return nullptr;
        return XRRGetScreenInfo(m_pDisplay, DefaultRootWindow(m_pDisplay));
    }

    static constexpr int ConnectAttempts = 5;
    static constexpr int ConnectPause = 20;  // milliseconds

    ::Display* m_pDisplay = nullptr;
};

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t SignalCount = sizeof(EndingSignals) / sizeof(EndingSignals[0]);

CDesktopModes* g_pTestModes = nullptr;
std::unique_ptr<CRandRModes> g_pDisplayModes;
// The desktop's own mode while it is switched away from it.
bool g_bSwitched = false;
SDisplayMode g_Original;
struct sigaction g_aPrevious[SignalCount];
bool g_bHandlersSet = false;

CDesktopModes& Modes()
{
    if (g_pTestModes)
        return *g_pTestModes;
    if (!g_pDisplayModes)
        g_pDisplayModes = std::make_unique<CRandRModes>();
    return *g_pDisplayModes;
}

void RemoveHandlers()
{
    if (!g_bHandlersSet)
        return;
    for (size_t i = 0; i < SignalCount; ++i)
        sigaction(EndingSignals[i], &g_aPrevious[i], nullptr);
    g_bHandlersSet = false;
}

void PutBack()
{
    if (!g_bSwitched)
        return;
    g_bSwitched = false;
    std::string error;
    Modes().SwitchMode(g_Original, error);
}

// The desktop comes back, then the signal does what it would have done without us.
extern "C" void OnEndingSignal(int signal)
{
    PutBack();
    RemoveHandlers();
    raise(signal);
}

extern "C" void OnExit()
{
    PutBack();
}

void SetHandlers()
{
    static const bool s_bAtExit = std::atexit(&OnExit) == 0;
    (void)s_bAtExit;
    if (g_bHandlersSet)
        return;
    struct sigaction action = {};
    action.sa_handler = &OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < SignalCount; ++i)
        sigaction(EndingSignals[i], &action, &g_aPrevious[i]);
    g_bHandlersSet = true;
}

// The depth is the display's own whatever the mode: sizes alone tell modes apart.
bool SameSize(const SDisplayMode& a, const SDisplayMode& b)
{
    return a.m_iWidth == b.m_iWidth && a.m_iHeight == b.m_iHeight;
}
} // namespace

std::vector<SDisplayMode> ListDesktopModes()
{
    return Modes().ListModes();
}

bool GetDesktopMode(SDisplayMode& mode)
{
    return Modes().GetMode(mode);
}

bool SwitchDesktopMode(const SDisplayMode& mode, std::string& error)
{
    if (!g_bSwitched && !Modes().GetMode(g_Original))
    {
        error = "the desktop's screen mode cannot be read";
        return false;
    }
    if (!Modes().SwitchMode(mode, error))
        return false;
    g_bSwitched = !SameSize(mode, g_Original);
    if (g_bSwitched)
        SetHandlers();
    else
        RemoveHandlers();
    return true;
}

bool RestoreDesktopMode(std::string& error)
{
    if (!g_bSwitched)
        return true;
    if (!Modes().SwitchMode(g_Original, error))
        return false;
    g_bSwitched = false;
    RemoveHandlers();
    return true;
}

void UseDesktopModes(CDesktopModes* modes)
{
    g_bSwitched = false;
    RemoveHandlers();
    g_pTestModes = modes;
}
