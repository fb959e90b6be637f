#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>
#include <string_view>

class CTextMacroTable;

// The game's translatable texts: "Data/strings.scr" holds String(key, text) statements, each of
// which becomes the macro &key& of the engine's text macro table. Keys and texts are bytes of
// the OEM code page (cp852), which is also the code page Text.Get expands Java strings in.

// Loads "Data/strings.scr" into the engine's table; a missing file leaves it without texts.
void LoadStringTable();
// Adds every String(key, text) of a file, both expanded as they are read (so a text may use
// keys loaded before it), newer entries winning. false when the file could not be parsed (then
// nothing of it is added); a missing file reads as empty and gives true.
bool LoadStringFile(std::string_view path, CTextMacroTable& table);
bool LoadStringFile(std::string_view path);

// Text.Get and Text.FromFile, registered with the game-wide natives.
class CText
{
public:
    static void RegisterNatives();
    // The string with every &key& replaced, through the OEM code page both ways.
    static jstring JAVA_Get(JNIEnv* env, jclass textClass, jstring text);
    // LoadStringFile of the path (UTF-8).
    static uint8_t JAVA_FromFile(JNIEnv* env, jclass textClass, jstring path);
};
