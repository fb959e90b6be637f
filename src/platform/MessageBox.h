#pragma once

enum class EMessageBoxButtons
{
    Ok,
    OkCancel,
    YesNo,
    AbortRetryIgnore,
};

enum class EMessageBoxIcon
{
    None,
    Error,
    Warning,
    Information,
    Question,
};

enum class EMessageBoxAnswer
{
    Ok,
    Cancel,
    Yes,
    No,
    Abort,
    Retry,
    Ignore,
};

// Shows a modal box when the run is interactive (a display, a terminal on standard input, and
// PINWHEEL_HEADLESS unset). Otherwise the title and text go to the headless sink (the log, once
// the engine has set one; standard error before that) and defaultAnswer is returned at once.
EMessageBoxAnswer ShowMessageBox(const char* title, const char* text, EMessageBoxButtons buttons,
                                 EMessageBoxIcon icon, EMessageBoxAnswer defaultAnswer);

using MessageBoxSink = void (*)(const char* title, const char* text);
void SetHeadlessMessageSink(MessageBoxSink sink);

bool IsInteractiveRun();
