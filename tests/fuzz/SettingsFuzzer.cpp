// The settings files: game, controller, audio and video settings read from one file, then
// written back where that is allowed.
#include "FuzzSupport.h"

#include "app/AudioSettings.h"
#include "app/ControllerSettings.h"
#include "app/GameSettings.h"
#include "render/VideoDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("settings.scr", data, size);
    CGameSettings game;
    game.Read("settings.scr");
    CControllerSettings controller;
    controller.Read("settings.scr");
    CAudioSettings audio;
    audio.Read("settings.scr");
    CVideoDevice video;
    video.LoadSettings("settings.scr");

    game.Apply();
    game.Write("written.scr");
    controller.Write("written.scr");
    audio.Write("written.scr");
    video.SaveSettings("written.scr");
    return 0;
}
