#pragma once

#include <cstdint>

// The key codes the engine and its Java classes see are the classic PC keyboard's scan codes, as
// DirectInput numbered them; keys that needed an extended prefix carry the 0x80 bit. Java games
// compare against these numbers, so they are part of the Java interface. The one table in
// KeyCodes.cpp maps the window system's scan codes onto them and gives each key its characters.
enum EKeyCode : uint8_t
{
    KeyEscape = 0x01,
    Key1 = 0x02,
    Key0 = 0x0B,
    KeyBackspace = 0x0E,
    KeyTab = 0x0F,
    KeyQ = 0x10,
    KeyEnter = 0x1C,
    KeyLeftCtrl = 0x1D,
    KeyA = 0x1E,
    KeyGrave = 0x29,  // the key below Escape: the console's
    KeyLeftShift = 0x2A,
    KeyZ = 0x2C,
    KeyRightShift = 0x36,
    KeyLeftAlt = 0x38,
    KeySpace = 0x39,
    KeyCapsLock = 0x3A,
    KeyF1 = 0x3B,
    KeyNumLock = 0x45,
    KeyScrollLock = 0x46,
    KeyNumpad7 = 0x47,
    KeyNumpad0 = 0x52,
    KeyF11 = 0x57,
    KeyF12 = 0x58,
    KeyNumpadEnter = 0x9C,
    KeyRightCtrl = 0x9D,
    KeyNumpadDivide = 0xB5,
    KeySysRq = 0xB7,
    KeyRightAlt = 0xB8,
    KeyPause = 0xC5,
    KeyHome = 0xC7,
    KeyUp = 0xC8,
    KeyPageUp = 0xC9,
    KeyLeft = 0xCB,
    KeyRight = 0xCD,
    KeyEnd = 0xCF,
    KeyDown = 0xD0,
    KeyPageDown = 0xD1,
    KeyInsert = 0xD2,
    KeyDelete = 0xD3,
    KeyLeftSystem = 0xDB,
    KeyRightSystem = 0xDC,
};

// The modifier and lock state a key's character depends on.
struct SKeyboardModifiers
{
    bool m_bShift = false;
    bool m_bCtrl = false;
    bool m_bCapsLock = false;
    bool m_bNumLock = false;
};

// The key code of one of the window system's scan codes (SDL's numbering, the USB usage ids);
// 0 for a key the table does not have.
uint8_t KeyCodeFromScanCode(int32_t scanCode);
// The other way, for tests that type through the window system's events; 0 when none.
int32_t ScanCodeFromKeyCode(uint8_t keyCode);

// The character byte a key gives with the modifiers, as a US keyboard types it; 0 for keys that
// type none (arrows, function keys, modifiers). Letters follow Shift and Caps Lock and become
// control codes 1 to 26 with Ctrl; Enter gives 13, Backspace 8, Tab 9, Escape 27; the keypad's
// digits and point need Num Lock.
char KeyCharacter(uint8_t keyCode, const SKeyboardModifiers& modifiers);

// Caps Lock and Num Lock as the keyboard has them now (both off without a window system).
SKeyboardModifiers CurrentLockKeys();
