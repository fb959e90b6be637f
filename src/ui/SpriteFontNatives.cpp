// GameObject.LoadFont: a font for the sprites of the caller's level.
#include "ui/SpriteFontMgr.h"

#include "script/ScriptNatives.h"
#include "ui/SpriteDisplay.h"

#include <string>

void CSpriteFontMgr::RegisterNatives()
{
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_LoadFont>("LoadFont", "(Ljava/lang/String;Ljava/lang/String;I)Z",
                               "Loads an installed TrueType face, named by its family (never a file: the console's "
                               "debug.fnt is no face), at a size in pixels as a named font for the sprites of the "
                               "object's level; a null face loads nothing")
            .Nullable(2),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
}

uint8_t CSpriteFontMgr::JAVA_LoadFont(JNIEnv* env, jobject self, jstring name, jstring face, int32_t size)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CSpriteDisplay* display = object ? CSpriteDisplay::OfLevel(object->GetLevel()) : nullptr;
    if (!display)
        return false;
    // Names are compared as the bytes Java's text has in the font's code page; a face is looked
    // up by its name.
    const std::string fontName = JavaStringToCp1250(env, name);
    const std::string faceName = face ? JavaStringToUtf8(env, face) : std::string();
    std::string substitute;
    const bool loaded =
        display->GetFonts().LoadFont(fontName.c_str(), face ? faceName.c_str() : nullptr, int(size), &substitute);
    // The font loads all the same, drawn with whatever face the desktop judged closest: say which.
    if (loaded && !substitute.empty())
        RefuseNativeCall("no installed face is named \"%s\": the font \"%s\" draws with \"%s\" in its place",
                         faceName.c_str(), JavaStringToUtf8(env, name).c_str(), substitute.c_str());
    return loaded;
}
