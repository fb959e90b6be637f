/*
 * Asks the user through an SDL message box, or answers for them with defaultAnswer when the run is
 * not interactive or the box gives no answer. ShowMessageBox checks IsInteractiveRun on each call,
 * so a change of environment takes effect at the next one. The text of an unanswered box goes to
 * g_pSink, or to standard error while none is set.
 */
#include "platform/MessageBox.h"

#include "platform/StandardError.h"

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
MessageBoxSink g_pSink = nullptr;

struct SButton
{
    EMessageBoxAnswer m_eAnswer;
    const char* m_pszLabel;
};

std::vector<SButton> ButtonsOf(EMessageBoxButtons buttons)
{
    switch (buttons)
    {
    case EMessageBoxButtons::OkCancel:
        return {{EMessageBoxAnswer::Ok, "OK"}, {EMessageBoxAnswer::Cancel, "Cancel"}};
    case EMessageBoxButtons::YesNo:
        return {{EMessageBoxAnswer::Yes, "Yes"}, {EMessageBoxAnswer::No, "No"}};
    case EMessageBoxButtons::AbortRetryIgnore:
        return {{EMessageBoxAnswer::Abort, "Abort"}, {EMessageBoxAnswer::Retry, "Retry"},
                {EMessageBoxAnswer::Ignore, "Ignore"}};
    // Ok shares the return after the switch with values outside the enum, so there is at least one
    // button.
    case EMessageBoxButtons::Ok:
        break;
    }
    return {{EMessageBoxAnswer::Ok, "OK"}};
}
} // namespace

bool IsInteractiveRun()
{
    const char* headless = std::getenv("PINWHEEL_HEADLESS");
    // Only the first character counts: unset, empty and "0" leave the decision to the checks
    // below, while "1" or even "no" makes the run headless.
    if (headless && *headless && *headless != '0')
        return false;
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    return display && isatty(STDIN_FILENO);
}

void SetHeadlessMessageSink(MessageBoxSink sink)
{
    g_pSink = sink;
}

EMessageBoxAnswer ShowMessageBox(const char* title, const char* text, EMessageBoxButtons buttons,
                                 EMessageBoxIcon icon, EMessageBoxAnswer defaultAnswer)
{
    if (IsInteractiveRun())
    {
        std::vector<SButton> choices = ButtonsOf(buttons);
        std::vector<SDL_MessageBoxButtonData> data;
        for (size_t i = 0; i < choices.size(); ++i)
        {
            Uint32 flags = choices[i].m_eAnswer == defaultAnswer ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            // The button's id is its index in choices, which turns the chosen id back into an
            // answer.
            data.push_back({flags, int(i), choices[i].m_pszLabel});
        }
        Uint32 kind = icon == EMessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                      : icon == EMessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION;
        SDL_MessageBoxData box {kind, nullptr, title, text, int(data.size()), data.data(), nullptr};
        int chosen = -1;
        // SDL gives -1 when the box is closed without a button; that falls through to the default
        // answer too.
        if (SDL_ShowMessageBox(&box, &chosen) == 0 && chosen >= 0 && size_t(chosen) < choices.size())
            return choices[size_t(chosen)].m_eAnswer;
        // No box could be shown (no video subsystem): fall through to the headless answer.
    }
    if (g_pSink)
        g_pSink(title, text);
    else
        WriteStandardError(std::string(title ? title : "").append(": ").append(text ? text : "").append("\n").c_str());
    return defaultAnswer;
}
