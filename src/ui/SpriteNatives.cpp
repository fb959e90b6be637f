// The Java class Sprite: its registration, handlers and natives.
#include "ui/Sprite.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/TextMacroTable.h"
#include "platform/CodePage.h"
#include "render/Render.h"
#include "script/ScriptNatives.h"
#include "ui/SpriteDisplay.h"
#include "ui/TextSprite.h"
#include "ui/TiledImage.h"

#include <string>

namespace
{
// DisplayText converts at most this many characters (its buffer of 4096 bytes, terminator
// included); PlayAVI takes at most this many bytes of a file name.
constexpr jsize MaxDisplayText = 4095;
constexpr size_t MaxMovieName = 1023;

// Every native here but ReleaseTexture finds its sprite this way first. A null answer means the
// Java object has no native sprite, and the callers then do nothing or return false, 0 or null.
Sprite* Self(JNIEnv* env, jobject self)
{
    return GetNativeObject<Sprite>(env, self);
}

// "sprite \"label\" of class MyButton", for the warnings of the text natives.
std::string SpriteLabel(const Sprite& sprite)
{
    // A sprite without a script class is put down as class Sprite. One that also has no name
    // therefore reads "a sprite of class Sprite", while a named one reads like the example above.
    const CScriptClass* spriteClass = sprite.GetClass();
    return (sprite.GetName().empty() ? std::string("a sprite") : "sprite \"" + sprite.GetName() + "\"") +
           " of class " + (spriteClass ? spriteClass->m_sName : std::string("Sprite"));
}

// Null when there is no script manager, so each caller tests the answer before using it.
CJavaTypeCache* TypeCache()
{
    CScriptManager* manager = CScriptManager::Instance();
    return manager ? manager->GetTypeCache() : nullptr;
}

// The value starts at zero, so without a type cache the caller works with (0, 0, 0) rather than
// with uninitialised numbers.
CVector3 VectorOf(jobject vector)
{
    CVector3 value = {0.0f, 0.0f, 0.0f};
    if (CJavaTypeCache* cache = TypeCache())
        cache->GetVector(vector, value);
    return value;
}

// A new Java Vector; null when it cannot be made (the exception has been reported).
jobject NewVector(const CVector3& value)
{
    CJavaTypeCache* cache = TypeCache();
    jobject vector = cache ? cache->NewVector() : nullptr;
    // The check comes before SetVector because JNI allows hardly any call while a Java exception
    // is pending. A vector that is not null also proves that the cache was there, so the next step
    // needs no second test of it.
    CScriptManager::Instance()->CheckJavaException();
    if (vector)
        cache->SetVector(vector, value);
    return vector;
}

// Can be null, which AddTexture and ReleaseTexture test for: the first then fails with handle 0,
// the second does nothing.
CTextureManager* SpriteTextures()
{
    return EngineManager(&CEngineGlobals::m_TextureManager);
}

// Text for the font: Java's characters in the font's code page (cp1250), at most max of them.
std::string FontText(JNIEnv* env, jstring text, jsize max, bool& cut)
{
    // Lengths are counted in Java's UTF-16 units. With max 4095, a text of 5000 units gives its
    // first 4095 and sets cut, while one of exactly 4095 is taken whole and leaves cut false.
    const jsize length = env->GetStringLength(text);
    cut = length > max;
    // The string gets its full length before the copy, because GetStringRegion writes straight
    // into its storage and raises a Java exception for a range outside the text. The min keeps the
    // range inside it.
    std::u16string characters(size_t(std::min(length, max)), u'\0');
    env->GetStringRegion(text, 0, jsize(characters.size()), reinterpret_cast<jchar*>(characters.data()));
    return Utf16ToCodePage(characters, ECodePage::Windows1250);
}
}  // namespace

void Sprite::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("Sprite");
    // Ties each of these script handlers to the class name registered just above, so a new sprite
    // event has to be added to this list as well as to the handler constants.
    for (uint8_t handler :
         {HandlerOnMouseMove, HandlerOnMouseMoveOut, HandlerOnMouseEnter, HandlerOnMouseLeave, HandlerOnLBUp,
          HandlerOnLBDown, HandlerOnRBUp, HandlerOnRBDown, HandlerOnLBUpOut, HandlerOnLBDownOut, HandlerOnRBUpOut,
          HandlerOnRBDownOut, HandlerOnKeyPressed, HandlerOnKeyReleased, HandlerOnInputJoyButton,
          HandlerOnInputJoyAxis, HandlerOnMovieFinished})
        manager->BindHandler(handler, "Sprite");
    // Each entry pairs a C++ function with a Java name and its JNI signature, and both must match
    // the Java declaration exactly. AddTexture stands here twice: the two Java overloads differ
    // only in their signature, so each has its own C++ function. Nullable takes the position of an
    // argument, counted from 1, that may be null; such a native has to cope with null itself, as
    // SetBackground and SetFont do. WithoutObject marks ReleaseTexture, which works on the handle
    // and ignores its object.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_PlayAVI>("PlayAVI", "(Ljava/lang/String;I)V",
                              "Plays a movie file on the sprite in a layout mode, replacing the one playing; the "
                              "layout places it on the screen, whatever the sprite's rectangle, and it is drawn and "
                              "found finished only while the sprite is drawn"),
        Native<&JAVA_StopAVI>("StopAVI", "()V", "Stops and forgets the sprite's movie"),
        Native<&JAVA_HasTexture>("HasTexture", "()Z", "Whether the sprite draws its textured quad"),
        Native<&JAVA_IsVisible>("IsVisible", "()Z", "Whether the sprite is shown"),
        Native<&JAVA_Hide>("Hide", "()V", "Hides the sprite and its subtree (they still hear events)"),
        Native<&JAVA_Show>("Show", "()V", "Shows the sprite"),
        Native<&JAVA_GetPos>("GetPos", "()LVector;", "The sprite's top-left corner in pixels (z: its depth)"),
        Native<&JAVA_GetTextExtent>("GetTextExtent", "(Ljava/lang/String;)LVector;",
                                    "Width and height in pixels of a text in the sprite's font, wrap and box"),
        Native<&JAVA_SetPos>("SetPos", "(LVector;)V", "Moves the sprite's corner there, its subtree with it"),
        Native<&JAVA_SetRotation>("SetRotation", "(F)V",
                                  "Turns the textured quad by degrees about its centre (clockwise on screen)"),
        Native<&JAVA_GetRotation>("GetRotation", "()F", "The textured quad's rotation in degrees"),
        Native<&JAVA_SetRelativePos>("SetRelativePos", "(LVector;)V",
                                     "Moves the sprite to x, y from its parent's corner; the children stay"),
        Native<&JAVA_GetSize>("GetSize", "()LVector;", "The sprite's width, height and depth"),
        Native<&JAVA_SetSize>("SetSize", "(LVector;)V", "Sets width, height and depth; the text box follows"),
        Native<&JAVA_AddChild>("AddChild", "(LSprite;)V",
                               "Makes a sprite a child of this one, out of its old place, drawn under the children "
                               "added before it (one that called MoveTop goes over them)"),
        Native<&JAVA_DetachFromParent>("DetachFromParent", "()V",
                                       "Takes the sprite out of its parent, or out of its display's top level"),
        Native<&JAVA_AddTexture>("AddTexture", "(Ljava/lang/String;)I",
                                 "A texture handle of a picture file, clamped and filtered"),
        Native<&JAVA_AddTextureFiltered>("AddTexture", "(Ljava/lang/String;ZZ)I",
                                         "A texture handle of a picture file: clamped or repeated, filtered or not"),
        Native<&JAVA_SetBackground>("SetBackground", "(Ljava/lang/String;)Z",
                                    "Shows a picture of any size behind the sprite; null removes it")
            .Nullable(1),
        Native<&JAVA_GetBackgroundWidth>("GetBackgroundWidth", "()I", "The background picture's width in pixels"),
        Native<&JAVA_GetBackgroundHeight>("GetBackgroundHeight", "()I", "The background picture's height in pixels"),
        Native<&JAVA_SetTexture>("SetTexture", "(ILRect;)V",
                                 "Draws the sprite with a texture handle's texture over the rectangle's part")
            .Nullable(2),
        Native<&JAVA_SetTextureCoords>("SetTextureCoords", "(LRect;)V",
                                       "The part of the texture the sprite shows (left and right s, top and bottom t)"),
        Native<&JAVA_SetNoTexture>("SetNoTexture", "()V", "Stops drawing the textured quad; the texture is kept"),
        Native<&JAVA_ReleaseTexture>("ReleaseTexture", "(I)V",
                                     "Gives back the reference AddTexture took on a texture handle (-1: nothing)")
            .WithoutObject(),
        Native<&JAVA_ProcessMouse>("ProcessMouse", "(Z)V", "Whether the sprite and its subtree hear the mouse"),
        Native<&JAVA_ProcessKb>("ProcessKb", "(Z)V", "Whether the sprite and its subtree hear keys"),
        Native<&JAVA_ProcessJoy>("ProcessJoy", "(Z)V", "Whether the sprite and its subtree hear joysticks"),
        Native<&JAVA_ProcessingMouse>("ProcessingMouse", "()Z", "Whether the sprite hears the mouse"),
        Native<&JAVA_ProcessingKb>("ProcessingKb", "()Z", "Whether the sprite hears keys"),
        Native<&JAVA_ProcessingJoy>("ProcessingJoy", "()Z", "Whether the sprite hears joysticks"),
        Native<&JAVA_SetFont>("SetFont", "(Ljava/lang/String;)Z",
                              "Selects a font its level loaded by name; false (nothing changed) for an unknown one")
            .Nullable(1),
        Native<&JAVA_DisplayText>("DisplayText", "(Ljava/lang/String;)V",
                                  "Shows a text (&macros& expanded, read as Windows-1250) in the sprite's font and "
                                  "text colour"),
        Native<&JAVA_SetTextColor>("SetTextColor", "(FFFF)V", "The colour of the next DisplayText (r, g, b, a)"),
        Native<&JAVA_SetTextPos>("SetTextPos", "(FF)V",
                                 "Places the text once at an offset from the corner; placement flags become 0"),
        Native<&JAVA_MoveTop>("MoveTop", "()V", "Puts the sprite last in its list, drawn over its siblings"),
        Native<&JAVA_SetTextPosFlags>("SetTextPosFlags", "(I)V",
                                      "Text placement: 1 top, 2 middle, 4 bottom, 0x10 left, 0x20 centre, 0x40 "
                                      "right, 0x100 wrap; applied at the next layout"),
        Native<&JAVA_GetMousePos>("GetMousePos", "()LVector;", "The level's cursor as (x, 0, y): it starts at (0, 0) and moves by the mouse's motion only"),
        Native<&JAVA_CaptureMouse>("CaptureMouse", "()V",
                                   "Only this sprite's tree hears clicks, also outside it, unless one has it"),
        Native<&JAVA_ClearCaptureMouse>("ClearCaptureMouse", "()V", "Ends the display's mouse capture"),
        Native<&JAVA_SetAlpha>("SetAlpha", "(F)V", "The textured quad's alpha"),
        Native<&JAVA_SetBackgroundAlpha>("SetBackgroundAlpha", "(F)V", "The background picture's alpha"),
        Native<&JAVA_SetBlendingMode>("SetBlendingMode", "(I)V",
                                      "The render-state word the sprite blends with (0x6300: alpha blending)"),
    };
    RegisterNativeTable("Sprite", EngineTypeSprite, Natives);
}

// The name is converted up to MaxMovieName bytes and passed as a temporary string, whose
// characters are gone once PlayAVI has returned.
void Sprite::JAVA_PlayAVI(JNIEnv* env, jobject self, jstring file, int32_t layoutMode)
{
    if (Sprite* sprite = Self(env, self))
        sprite->PlayAVI(JavaStringPrefixToUtf8(env, file, MaxMovieName).c_str(), layoutMode);
}

void Sprite::JAVA_StopAVI(JNIEnv* env, jobject self)
{
    if (Sprite* sprite = Self(env, self))
        sprite->StopAVI();
}

// Reads the flag alone: SetTexture sets or clears it and SetNoTexture clears it. Releasing the
// texture leaves it as it is, so true does not prove that the handle still finds a texture.
uint8_t Sprite::JAVA_HasTexture(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_bTextured;
}

// Tells the sprite's own flag without asking its parents, so a shown child of a hidden parent
// still answers true.
uint8_t Sprite::JAVA_IsVisible(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_bVisible;
}

// Changes this sprite's flag and none of its children's. A child hidden on its own therefore stays
// hidden when the parent is shown again.
void Sprite::JAVA_Hide(JNIEnv* env, jobject self)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_bVisible = false;
}

void Sprite::JAVA_Show(JNIEnv* env, jobject self)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_bVisible = true;
}

// The Vector is a new copy: changing it in Java does not move the sprite, which takes SetPos.
jobject Sprite::JAVA_GetPos(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite ? NewVector(sprite->m_vPosition) : nullptr;
}

// A sprite without a text object answers (0, 0, 0), not null; null is left for a missing sprite or
// a Vector that cannot be made. Characters past MaxDisplayText are left out of the measure,
// without the warning DisplayText logs for them.
jobject Sprite::JAVA_GetTextExtent(JNIEnv* env, jobject self, jstring text)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return nullptr;
    CVector3 extent = {0.0f, 0.0f, 0.0f};
    if (sprite->m_pText)
    {
        // Measured as DisplayText would show it: in the font's code page.
        bool cut = false;
        sprite->m_pText->GetTextExtent(FontText(env, text, MaxDisplayText, cut).c_str(), extent.x, extent.y);
    }
    return NewVector(extent);
}

// Moves the sprite and then shifts its direct children by the same distance through MoveBy, so
// that they keep their places relative to it. From (100, 50, 0) to (130, 40, 0) each child is
// moved by (30, -10, 0).
void Sprite::JAVA_SetPos(JNIEnv* env, jobject self, jobject position)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return;
    // Must be read before SetPosition overwrites it. The offset is then taken from the position
    // the sprite really ended up with, not from the argument, so children follow the actual move.
    const CVector3 old = sprite->m_vPosition;
    sprite->SetPosition(VectorOf(position));
    const CVector3 offset = {sprite->m_vPosition.x - old.x, sprite->m_vPosition.y - old.y,
                             sprite->m_vPosition.z - old.z};
    for (Sprite* child : sprite->m_apChildren)
        child->MoveBy(offset);
}

void Sprite::JAVA_SetRotation(JNIEnv* env, jobject self, float degrees)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_fRotation = degrees;
}

float Sprite::JAVA_GetRotation(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite ? sprite->m_fRotation : 0.0f;
}

// Unlike SetPos, this leaves the children where they are on the screen.
void Sprite::JAVA_SetRelativePos(JNIEnv* env, jobject self, jobject position)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return;
    CVector3 value = VectorOf(position);
    // x and y count from the parent's corner, while z is taken as given. With a parent at (200,
    // 100), the value (10, 20, 5) puts the sprite at (210, 120, 5). Without a parent the value is
    // used as an absolute position.
    if (const Sprite* parent = sprite->m_pParent)
    {
        value.x += parent->m_vPosition.x;
        value.y += parent->m_vPosition.y;
    }
    sprite->SetPosition(value);
}

jobject Sprite::JAVA_GetSize(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite ? NewVector(sprite->m_vSize) : nullptr;
}

// Goes through the sprite's SetSize instead of writing m_vSize, since the text box has to follow
// the new size.
void Sprite::JAVA_SetSize(JNIEnv* env, jobject self, jobject size)
{
    if (Sprite* sprite = Self(env, self))
        sprite->SetSize(VectorOf(size));
}

// Each step runs only if the one before gave something, so a missing sprite, a refused argument or
// a child without a display ends the call with no change.
void Sprite::JAVA_AddChild(JNIEnv* env, jobject self, jobject child)
{
    Sprite* sprite = Self(env, self);
    Sprite* childSprite = sprite ? NativeArgument<Sprite>(env, child, EngineTypeSprite, 1) : nullptr;
    // It is the child's display that is asked to do the move, not the parent's. Its AddChild
    // answers false for a child that is this sprite or one of its ancestors, which would close the
    // tree into a loop.
    CSpriteDisplay* display = childSprite ? childSprite->GetDisplay() : nullptr;
    if (display && !display->AddChild(sprite, childSprite))
        RefuseNativeCall("the child is this sprite or one of its ancestors");
}

// One call serves both cases, a child of another sprite and a top-level sprite. A sprite in no
// display is left alone.
void Sprite::JAVA_DetachFromParent(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    if (CSpriteDisplay* display = sprite ? sprite->GetDisplay() : nullptr)
        display->RemoveSprite(sprite);
}

// The short overload is the long one with clamping and filtering switched on.
int32_t Sprite::JAVA_AddTexture(JNIEnv* env, jobject self, jstring file)
{
    return JAVA_AddTextureFiltered(env, self, file, JNI_TRUE, JNI_TRUE);
}

// Answers 0 whenever no texture can be given: no native sprite, no texture manager or a file that
// does not load. The sprite itself is not changed; its texture is chosen later by passing the
// handle to SetTexture.
int32_t Sprite::JAVA_AddTextureFiltered(JNIEnv* env, jobject self, jstring file, uint8_t clamp, uint8_t filter)
{
    if (!Self(env, self))
        return 0;
    const std::string path = JavaStringToUtf8(env, file);
    CTextureManager* textures = SpriteTextures();
    // The manager's filter, or nearest texels.
    CTextureEntry* texture =
        textures ? LoadTexture(*textures, path, true, eTextureInterface, filter ? 0 : eFilterNone) : nullptr;
    if (!texture)
    {
        CrashLogPrintf("AddTextureClamp : no texture %s", path.c_str());
        return 0;
    }
    // Both calls work on whichever texture is bound, so they depend on LoadTexture leaving this
    // one bound. Nothing that binds another texture may come between the load and this step.
    if (clamp)
        ClampBoundTexture();
    else
        RepeatBoundTexture();
    // The leading :: picks the global function, whatever members Sprite has. The reference taken
    // by the load stays with the handle until Java gives it back through ReleaseTexture.
    return ::GetTextureHandle(texture);
}

uint8_t Sprite::JAVA_SetBackground(JNIEnv* env, jobject self, jstring file)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return false;
    // Null is a request to remove the background, not an error: it answers false as a failed load
    // does, but reports nothing.
    if (!file)
    {
        sprite->DeleteBackground();
        return false;
    }
    const std::string name = JavaStringToUtf8(env, file);
    std::string why;
    // On failure the reason comes back in why, and the warning passes it on together with the file
    // name.
    if (sprite->SetBackgroundImage(name.c_str(), &why))
        return true;
    RefuseNativeCall("the picture %s cannot be read: %s", name.c_str(), why.c_str());
    return false;
}

// Answers 0 when the sprite has no background, so Java cannot tell that case from a missing
// sprite.
int32_t Sprite::JAVA_GetBackgroundWidth(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_pBackground ? sprite->m_pBackground->GetWidth() : 0;
}

int32_t Sprite::JAVA_GetBackgroundHeight(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_pBackground ? sprite->m_pBackground->GetHeight() : 0;
}

// Turns the textured quad on for a known handle and off for an unknown one, so a wrong handle also
// stops the texture shown before.
void Sprite::JAVA_SetTexture(JNIEnv* env, jobject self, int32_t handle, jobject rect)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return;
    // Stored before the lookup, so the sprite keeps the new handle even when no texture has it. In
    // that case the texture rectangle stays as it was.
    sprite->m_iTexture = handle;
    if (!FindTextureByHandle(handle))
    {
        sprite->m_bTextured = false;
        CrashLogPrintf("[Sprite::SetTexture] Tekstura o numerze %d nie istnieje !!!\n", int(handle));
        return;
    }
    sprite->m_bTextured = true;
    // The rectangle may be null here, as the table allows, and is handed on to GetRect as it came.
    if (CJavaTypeCache* cache = TypeCache())
        cache->GetRect(rect, sprite->m_afTextureRect);
}

void Sprite::JAVA_SetTextureCoords(JNIEnv* env, jobject self, jobject rect)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return;
    // The part can be changed only while the quad is on, so SetTexture has to come first. After
    // SetNoTexture the call is refused again, although the handle is still kept.
    if (!sprite->m_bTextured)
    {
        DebugPrintf("[Sprite::SetTextureCoords] Błąd. Sprite nie ma tekstury !!!\n");
        return;
    }
    if (CJavaTypeCache* cache = TypeCache())
        cache->GetRect(rect, sprite->m_afTextureRect);
}

// Handle and rectangle stay stored, but among these natives only SetTexture turns the quad on
// again.
void Sprite::JAVA_SetNoTexture(JNIEnv* env, jobject self)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_bTextured = false;
}

void Sprite::JAVA_ReleaseTexture(JNIEnv*, jobject, int32_t handle)
{
    // The sprite is not looked at: a sprite still showing the texture stops showing it when the
    // last reference goes, since it looks its texture up at every draw.
    CTextureManager* textures = SpriteTextures();
    // -1 stands for no texture and is accepted quietly, so Java can release a handle it never
    // filled.
    if (handle == -1 || !textures)
        return;
    // A handle that finds no texture is ignored without a message.
    if (CTextureEntry* texture = FindTextureByHandle(handle))
        ReleaseTexture(*textures, texture);
}

// Java's boolean arrives as a byte, and comparing with 0 makes a bool of it. The flag is written
// on this sprite alone; its children's own flags do not change.
void Sprite::JAVA_ProcessMouse(JNIEnv* env, jobject self, uint8_t process)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_bProcessMouse = process != 0;
}

void Sprite::JAVA_ProcessKb(JNIEnv* env, jobject self, uint8_t process)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_bProcessKeys = process != 0;
}

void Sprite::JAVA_ProcessJoy(JNIEnv* env, jobject self, uint8_t process)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_bProcessJoystick = process != 0;
}

// Answers the sprite's own flag and does not look at its parents, so it can be true below a sprite
// that has the mouse switched off.
uint8_t Sprite::JAVA_ProcessingMouse(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_bProcessMouse;
}

uint8_t Sprite::JAVA_ProcessingKb(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_bProcessKeys;
}

uint8_t Sprite::JAVA_ProcessingJoy(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    return sprite && sprite->m_bProcessJoystick;
}

// Answers true as soon as the name is found among the fonts. The rest of the method only words the
// refusal and keeps it from being repeated.
uint8_t Sprite::JAVA_SetFont(JNIEnv* env, jobject self, jstring name)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return false;
    // Null and "" both look for an empty name; which of the two it was matters again only for the
    // message.
    const std::string font = name ? JavaStringToCp1250(env, name) : std::string();
    if (sprite->SetFontByName(font.c_str()))
        return true;
    // The answer alone left a game to guess why its text never showed; each name refused is said
    // once for the sprite, so that a call made every frame says it once.
    const std::string refused = name ? "name " + font : "null";
    // The prefix "name " keeps a font called null apart from a null argument. Only the latest
    // refusal is remembered: refusing A, A, B, A in turn warns three times, for the first A, for B
    // and for the last A. A successful call does not clear it.
    if (sprite->m_sToldFontRefused == refused)
        return false;
    sprite->m_sToldFontRefused = refused;
    const std::string label = SpriteLabel(*sprite);
    // The causes are tested from the plainest on: an empty name can match no useful font, a sprite
    // without a display has no level to look in, and only after both is the name itself unknown to
    // the level.
    if (font.empty())
        RefuseNativeCall("%s: the font name is %s; a font is named by LoadFont(name, face, size)", label.c_str(),
                         name ? "empty" : "null");
    else if (!sprite->GetDisplay())
        RefuseNativeCall("%s is in no level, and fonts belong to the level whose object loaded them (LoadFont)",
                         label.c_str());
    else
        RefuseNativeCall("%s: its level has no font named \"%s\": load it first with LoadFont(\"%s\", face, size) on "
                         "an object of this level (a font loaded in another level is that level's)",
                         label.c_str(), font.c_str(), font.c_str());
    return false;
}

// The text passes through three steps in a fixed order: it is cut and converted to Windows-1250,
// its macros are expanded, and the result goes to the sprite. The limit therefore holds for the
// text as Java wrote it, and expansion may make it longer.
void Sprite::JAVA_DisplayText(JNIEnv* env, jobject self, jstring text)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return;
    bool cut = false;
    std::string bytes = FontText(env, text, MaxDisplayText, cut);
    if (cut)
        CrashLogPrintf("WARNING: [Sprite::DisplayText] a text longer than %d characters is cut there\n",
                       int(MaxDisplayText));
    // Expansion works on the converted bytes, in place. Without a macro table the text is shown as
    // written.
    if (CTextMacroTable* macros = EngineManager(&CEngineGlobals::m_TextMacros))
        macros->Expand(bytes);
    // SetText answers false when the sprite has no font. The flag is not reset here, so the advice
    // below is given at most once per sprite, even for a game that displays text every frame.
    if (sprite->SetText(bytes.c_str()) || sprite->m_bToldNoFont)
        return;
    // The engine's line names only the stand-in face, which the game never named.
    sprite->m_bToldNoFont = true;
    RefuseNativeCall("%s has no font, and the text is not shown: load one with LoadFont(name, face, size) on an "
                     "object of its level and select it with SetFont(name) before DisplayText (said once for the "
                     "sprite)",
                     SpriteLabel(*sprite).c_str());
}

void Sprite::JAVA_SetTextColor(JNIEnv* env, jobject self, float r, float g, float b, float a)
{
    if (Sprite* sprite = Self(env, self))
        sprite->SetTextColor(r, g, b, a);
}

// A sprite without a text object drops the offset; it is not kept for a text made later.
void Sprite::JAVA_SetTextPos(JNIEnv* env, jobject self, float x, float y)
{
    Sprite* sprite = Self(env, self);
    if (sprite && sprite->m_pText)
        sprite->SetTextPosition(x, y);
}

void Sprite::JAVA_MoveTop(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return;
    // Set even when the sprite is in no display yet. The mark is what keeps it above siblings
    // added later, whereas the call below reorders the list as it stands now.
    sprite->m_bOnTop = true;
    if (CSpriteDisplay* display = sprite->GetDisplay())
        display->MoveTop(sprite);
}

// Replaces the whole word, so a flag left out is switched off. 0x22 centres the text both ways (2
// middle, 0x20 centre), and 0x122 wraps it as well.
void Sprite::JAVA_SetTextPosFlags(JNIEnv* env, jobject self, int32_t flags)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_iTextFlags = flags;
}

// The cursor's vertical place travels in z, with y left at 0. A sprite in no display gets (0, 0,
// 0), which is also where the cursor starts.
jobject Sprite::JAVA_GetMousePos(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    if (!sprite)
        return nullptr;
    const CSpriteDisplay* display = sprite->GetDisplay();
    return NewVector({display ? display->GetCursorX() : 0.0f, 0.0f, display ? display->GetCursorY() : 0.0f});
}

void Sprite::JAVA_CaptureMouse(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    if (CSpriteDisplay* display = sprite ? sprite->GetDisplay() : nullptr)
        display->CaptureMouse(sprite);
}

// Ends the capture whichever sprite holds it: the display is not told who asked, so one sprite can
// end another's capture.
void Sprite::JAVA_ClearCaptureMouse(JNIEnv* env, jobject self)
{
    Sprite* sprite = Self(env, self);
    if (CSpriteDisplay* display = sprite ? sprite->GetDisplay() : nullptr)
        display->ClearCapture();
}

// Stored as given, with no clamping to the range 0 to 1 here.
void Sprite::JAVA_SetAlpha(JNIEnv* env, jobject self, float alpha)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_fAlpha = alpha;
}

void Sprite::JAVA_SetBackgroundAlpha(JNIEnv* env, jobject self, float alpha)
{
    if (Sprite* sprite = Self(env, self))
        sprite->SetBackgroundAlpha(alpha);
}

// Java has no unsigned int, so the state word arrives signed; the cast keeps its 32 bits
// unchanged, also when the top one is set.
void Sprite::JAVA_SetBlendingMode(JNIEnv* env, jobject self, int32_t state)
{
    if (Sprite* sprite = Self(env, self))
        sprite->m_uBlending = uint32_t(state);
}
