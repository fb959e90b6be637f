/*
 * Translates between SDL scan codes and the engine's one-byte key codes, and works out which
 * character a key types, all from one constant table. The first lookup builds two indexes over
 * that table; after that each lookup is an array read. A code without a row comes out as 0 from
 * the public lookups, so 0 can't serve as a real key code here. KeyCharacter depends only on the
 * table and the modifiers handed to it, while CurrentLockKeys is the one place that reads live
 * keyboard state from SDL.
 */
#include "platform/KeyCodes.h"

#include <SDL.h>

#include <array>

namespace
{
// The kind picks the branch in KeyCharacter. A kind added here without a case there would fall out
// of the switch and be treated as KindPlain.
enum EKeyKind : uint8_t
{
    KindPlain,      // the same character whatever Caps Lock says
    KindLetter,     // Shift and Caps Lock make it upper case; Ctrl makes it a control code
    KindNumpad,     // a digit or the point only while Num Lock is on
};

// One key: the window system's scan code, our key code and what it types unshifted and shifted.
struct SKeyRow
{
    SDL_Scancode m_eScanCode;
    // Has to be unique and not 0: the index keeps one row per code, and callers read 0 as "no such
    // key".
    uint8_t m_uKeyCode;
    // 0 when the key types nothing. A KindLetter row needs a lower-case 'a' to 'z' here, because
    // the control code is computed from it.
    char m_cNormal;
    // Not read for KindNumpad rows, whose character depends on Num Lock alone.
    char m_cShifted;
    EKeyKind m_eKind;
};

// The one table of keys. Everything else (both lookups, the characters) is derived from it.
constexpr SKeyRow Keys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 27, 27, KindPlain},
    {SDL_SCANCODE_1, 0x02, '1', '!', KindPlain},
    {SDL_SCANCODE_2, 0x03, '2', '@', KindPlain},
    {SDL_SCANCODE_3, 0x04, '3', '#', KindPlain},
    {SDL_SCANCODE_4, 0x05, '4', '$', KindPlain},
    {SDL_SCANCODE_5, 0x06, '5', '%', KindPlain},
    {SDL_SCANCODE_6, 0x07, '6', '^', KindPlain},
    {SDL_SCANCODE_7, 0x08, '7', '&', KindPlain},
    {SDL_SCANCODE_8, 0x09, '8', '*', KindPlain},
    {SDL_SCANCODE_9, 0x0A, '9', '(', KindPlain},
    {SDL_SCANCODE_0, 0x0B, '0', ')', KindPlain},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', KindPlain},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', KindPlain},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8, KindPlain},
    {SDL_SCANCODE_TAB, 0x0F, 9, 9, KindPlain},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q', KindLetter},
    {SDL_SCANCODE_W, 0x11, 'w', 'W', KindLetter},
    {SDL_SCANCODE_E, 0x12, 'e', 'E', KindLetter},
    {SDL_SCANCODE_R, 0x13, 'r', 'R', KindLetter},
    {SDL_SCANCODE_T, 0x14, 't', 'T', KindLetter},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y', KindLetter},
    {SDL_SCANCODE_U, 0x16, 'u', 'U', KindLetter},
    {SDL_SCANCODE_I, 0x17, 'i', 'I', KindLetter},
    {SDL_SCANCODE_O, 0x18, 'o', 'O', KindLetter},
    {SDL_SCANCODE_P, 0x19, 'p', 'P', KindLetter},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', KindPlain},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', KindPlain},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13, KindPlain},
    {SDL_SCANCODE_LCTRL, 0x1D, 0, 0, KindPlain},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A', KindLetter},
    {SDL_SCANCODE_S, 0x1F, 's', 'S', KindLetter},
    {SDL_SCANCODE_D, 0x20, 'd', 'D', KindLetter},
    {SDL_SCANCODE_F, 0x21, 'f', 'F', KindLetter},
    {SDL_SCANCODE_G, 0x22, 'g', 'G', KindLetter},
    {SDL_SCANCODE_H, 0x23, 'h', 'H', KindLetter},
    {SDL_SCANCODE_J, 0x24, 'j', 'J', KindLetter},
    {SDL_SCANCODE_K, 0x25, 'k', 'K', KindLetter},
    {SDL_SCANCODE_L, 0x26, 'l', 'L', KindLetter},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', KindPlain},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', KindPlain},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', KindPlain},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0, 0, KindPlain},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', KindPlain},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z', KindLetter},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X', KindLetter},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C', KindLetter},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V', KindLetter},
    {SDL_SCANCODE_B, 0x30, 'b', 'B', KindLetter},
    {SDL_SCANCODE_N, 0x31, 'n', 'N', KindLetter},
    {SDL_SCANCODE_M, 0x32, 'm', 'M', KindLetter},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', KindPlain},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', KindPlain},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', KindPlain},
    {SDL_SCANCODE_RSHIFT, 0x36, 0, 0, KindPlain},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*', KindPlain},
    {SDL_SCANCODE_LALT, 0x38, 0, 0, KindPlain},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', KindPlain},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0, 0, KindPlain},
    {SDL_SCANCODE_F1, 0x3B, 0, 0, KindPlain},
    {SDL_SCANCODE_F2, 0x3C, 0, 0, KindPlain},
    {SDL_SCANCODE_F3, 0x3D, 0, 0, KindPlain},
    {SDL_SCANCODE_F4, 0x3E, 0, 0, KindPlain},
    {SDL_SCANCODE_F5, 0x3F, 0, 0, KindPlain},
    {SDL_SCANCODE_F6, 0x40, 0, 0, KindPlain},
    {SDL_SCANCODE_F7, 0x41, 0, 0, KindPlain},
    {SDL_SCANCODE_F8, 0x42, 0, 0, KindPlain},
    {SDL_SCANCODE_F9, 0x43, 0, 0, KindPlain},
    {SDL_SCANCODE_F10, 0x44, 0, 0, KindPlain},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0, 0, KindPlain},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0, 0, KindPlain},
    {SDL_SCANCODE_KP_7, 0x47, '7', '7', KindNumpad},
    {SDL_SCANCODE_KP_8, 0x48, '8', '8', KindNumpad},
    {SDL_SCANCODE_KP_9, 0x49, '9', '9', KindNumpad},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-', KindPlain},
    {SDL_SCANCODE_KP_4, 0x4B, '4', '4', KindNumpad},
    {SDL_SCANCODE_KP_5, 0x4C, '5', '5', KindNumpad},
    {SDL_SCANCODE_KP_6, 0x4D, '6', '6', KindNumpad},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+', KindPlain},
    {SDL_SCANCODE_KP_1, 0x4F, '1', '1', KindNumpad},
    {SDL_SCANCODE_KP_2, 0x50, '2', '2', KindNumpad},
    {SDL_SCANCODE_KP_3, 0x51, '3', '3', KindNumpad},
    {SDL_SCANCODE_KP_0, 0x52, '0', '0', KindNumpad},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', '.', KindNumpad},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', KindPlain},
    {SDL_SCANCODE_F11, 0x57, 0, 0, KindPlain},
    {SDL_SCANCODE_F12, 0x58, 0, 0, KindPlain},
    {SDL_SCANCODE_F13, 0x64, 0, 0, KindPlain},
    {SDL_SCANCODE_F14, 0x65, 0, 0, KindPlain},
    {SDL_SCANCODE_F15, 0x66, 0, 0, KindPlain},
    {SDL_SCANCODE_KP_EQUALS, 0x8D, '=', '=', KindPlain},
    {SDL_SCANCODE_KP_ENTER, 0x9C, 13, 13, KindPlain},
    {SDL_SCANCODE_RCTRL, 0x9D, 0, 0, KindPlain},
    {SDL_SCANCODE_MUTE, 0xA0, 0, 0, KindPlain},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0, 0, KindPlain},
    {SDL_SCANCODE_VOLUMEUP, 0xB0, 0, 0, KindPlain},
    {SDL_SCANCODE_KP_COMMA, 0xB3, ',', ',', KindPlain},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, '/', '/', KindPlain},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0, 0, KindPlain},
    {SDL_SCANCODE_RALT, 0xB8, 0, 0, KindPlain},
    {SDL_SCANCODE_PAUSE, 0xC5, 0, 0, KindPlain},
    {SDL_SCANCODE_HOME, 0xC7, 0, 0, KindPlain},
    {SDL_SCANCODE_UP, 0xC8, 0, 0, KindPlain},
    {SDL_SCANCODE_PAGEUP, 0xC9, 0, 0, KindPlain},
    {SDL_SCANCODE_LEFT, 0xCB, 0, 0, KindPlain},
    {SDL_SCANCODE_RIGHT, 0xCD, 0, 0, KindPlain},
    {SDL_SCANCODE_END, 0xCF, 0, 0, KindPlain},
    {SDL_SCANCODE_DOWN, 0xD0, 0, 0, KindPlain},
    {SDL_SCANCODE_PAGEDOWN, 0xD1, 0, 0, KindPlain},
    {SDL_SCANCODE_INSERT, 0xD2, 0, 0, KindPlain},
    {SDL_SCANCODE_DELETE, 0xD3, 0, 0, KindPlain},
    {SDL_SCANCODE_LGUI, 0xDB, 0, 0, KindPlain},
    {SDL_SCANCODE_RGUI, 0xDC, 0, 0, KindPlain},
    {SDL_SCANCODE_APPLICATION, 0xDD, 0, 0, KindPlain},
    {SDL_SCANCODE_POWER, 0xDE, 0, 0, KindPlain},
    {SDL_SCANCODE_SLEEP, 0xDF, 0, 0, KindPlain},
};

// Row numbers (plus one; 0: none) by scan code and by key code, made once from the table.
struct SKeyIndex
{
    // Has a slot for each scan code that passes the range check in KeyCodeFromScanCode. The empty
    // braces zero the array, which is what marks codes without a row.
    std::array<uint8_t, SDL_NUM_SCANCODES> m_aByScanCode {};
    // 256 entries cover every uint8_t, so a key code can index it without a range check.
    std::array<uint8_t, 256> m_aByKeyCode {};

    // Stores i + 1 so that row 0 (Escape, stored as 1) differs from an empty slot. If two rows
    // shared a code, the later one would silently replace the earlier in that index.
    SKeyIndex()
    {
        // The stored row number has to fit in a uint8_t; a longer table would wrap and point at
        // wrong rows, so it stops the build instead.
        static_assert(std::size(Keys) < 255);
        for (size_t i = 0; i < std::size(Keys); ++i)
        {
            m_aByScanCode[size_t(Keys[i].m_eScanCode)] = uint8_t(i + 1);
            m_aByKeyCode[Keys[i].m_uKeyCode] = uint8_t(i + 1);
        }
    }
};

const SKeyIndex& Index()
{
    // Built on the first call rather than at program start, so a lookup made from another file's
    // static initialiser still finds it filled.
    static const SKeyIndex index;
    return index;
}

// The pointer goes into the constant table, so it stays valid for the whole run and nobody frees
// it. Null when no row has the code.
const SKeyRow* RowOfKeyCode(uint8_t keyCode)
{
    const uint8_t row = Index().m_aByKeyCode[keyCode];
    return row ? &Keys[row - 1] : nullptr;
}
} // namespace

uint8_t KeyCodeFromScanCode(int32_t scanCode)
{
    // Tested before the cast below: a negative value turned into size_t would index far outside
    // the array.
    if (scanCode < 0 || scanCode >= SDL_NUM_SCANCODES)
        return 0;
    const uint8_t row = Index().m_aByScanCode[size_t(scanCode)];
    return row ? Keys[row - 1].m_uKeyCode : 0;
}

// The 0 for an unknown key is SDL_SCANCODE_UNKNOWN, which has no row, so it can't be mistaken for
// a real key and maps back to key code 0.
int32_t ScanCodeFromKeyCode(uint8_t keyCode)
{
    const SKeyRow* row = RowOfKeyCode(keyCode);
    return row ? int32_t(row->m_eScanCode) : 0;
}

char KeyCharacter(uint8_t keyCode, const SKeyboardModifiers& modifiers)
{
    // Keys without a row and keys that type nothing both give 0; the caller can't tell them apart
    // from the result.
    const SKeyRow* row = RowOfKeyCode(keyCode);
    if (!row)
        return 0;
    switch (row->m_eKind)
    {
    case KindLetter:
        // Ctrl is tested first, so Shift and Caps Lock make no difference to control codes. Ctrl+C
        // gives 'c' - 'a' + 1 = 99 - 97 + 1 = 3.
        if (modifiers.m_bCtrl)
            return char(row->m_cNormal - 'a' + 1);
        // Unequal flags mean exactly one of the two is on. With both on they cancel out, so
        // Shift+Q under Caps Lock types 'q'.
        return modifiers.m_bShift != modifiers.m_bCapsLock ? row->m_cShifted : row->m_cNormal;
    case KindNumpad:
        return modifiers.m_bNumLock ? row->m_cNormal : 0;
    // Leaves the switch for the plain rules below, which the other kinds don't reach because they
    // return above.
    case KindPlain:
        break;
    }
    // Ctrl types no printable character on the other keys.
    if (modifiers.m_bCtrl && row->m_cNormal >= 32)
        return 0;
    // With Ctrl held, only characters below 32 get this far, so Ctrl+Enter still gives 13 while
    // Ctrl+1 has already returned 0. Arrows and function keys hold 0 in both columns and so give 0
    // here.
    return modifiers.m_bShift ? row->m_cShifted : row->m_cNormal;
}

// Fills in only the two lock flags. Shift and Ctrl stay false, so a caller that wants them in
// KeyCharacter has to set them itself.
SKeyboardModifiers CurrentLockKeys()
{
    SKeyboardModifiers modifiers;
    // Without the video subsystem there is no keyboard state to ask for, and the defaults are
    // returned.
    if (SDL_WasInit(SDL_INIT_VIDEO))
    {
        const SDL_Keymod state = SDL_GetModState();
        modifiers.m_bCapsLock = (state & KMOD_CAPS) != 0;
        modifiers.m_bNumLock = (state & KMOD_NUM) != 0;
    }
    return modifiers;
}
