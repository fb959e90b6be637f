#pragma once

#include "core/Vector3.h"
#include "script/Script.h"
#include "ui/SpriteMovie.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CSpriteDisplay;
class CTextSprite;
class CTiledImage;

// One rectangle of a level's 2D overlay, the engine object of the Java Sprite (and of Window and
// UIWindow): a textured quad, a background picture cut into tiles, a text in a bitmap font and a
// movie, drawn over the level's views. Sprites form trees: a sprite lists its children in drawing
// order, and the level's display lists the roots. Coordinates are overlay pixels from the top
// left, y growing downward. Main thread only.
//
// A sprite references its parent and children, never owns them (Java owns every sprite); when a
// sprite is deleted it leaves every list that holds it (its parent's, its children's parent
// field, each display's top-level list, deferred changes and mouse capture), so no list keeps a
// freed sprite.
class Sprite : public CGSObject
{
public:
    // The state word a new sprite blends with: source alpha, one minus source alpha.
    static constexpr uint32_t DefaultBlending = 0x6300;
    // Added to the blending word while the sprite draws: no depth test, no depth writes, no fog.
    static constexpr uint32_t OverlayStateBits = 0x0B;
    // The text placement flags (LayoutText).
    static constexpr int TextTop = 0x01, TextMiddle = 0x02, TextBottom = 0x04;
    static constexpr int TextLeft = 0x10, TextCentre = 0x20, TextRight = 0x40, TextWrap = 0x100;
    // The font a text takes when the sprite has none.
    static constexpr const char* DefaultFontName = "MS Sans Serif";

    // Hidden, untextured, without text, background or movie, in no list.
    explicit Sprite(CScriptClass* classRecord);
    ~Sprite() override;

    bool IsKindOf(int type) const override { return type == EngineTypeSprite || CGSObject::IsKindOf(type); }

    // The display of the sprite's level; null outside any level.
    CSpriteDisplay* GetDisplay();

    // --- Geometry ------------------------------------------------------------------------------
    // The hit test, inclusive on all four edges; the rectangle is never rotated.
    bool ContainsPoint(float x, float y) const;
    // Adds the offset to the position of the sprite and of its whole subtree, re-laying texts.
    void MoveBy(const CVector3& offset);
    // The position alone (the children stay), text re-laid.
    void SetPosition(const CVector3& position);
    const CVector3& GetPosition() const { return m_vPosition; }
    void SetSize(const CVector3& size);
    const CVector3& GetSize() const { return m_vSize; }
    void SetRotation(float degrees) { m_fRotation = degrees; }
    float GetRotation() const { return m_fRotation; }

    // --- Tree ------------------------------------------------------------------------------------
    // Into the child list: at the end when the child is on top, else at the front. The caller
    // sets the child's parent.
    void InsertChild(Sprite* child);
    // The first entry of the child, if any.
    void RemoveChild(Sprite* child);
    std::list<Sprite*>& GetChildren() { return m_apChildren; }
    Sprite* GetParent() const { return m_pParent; }
    void SetParent(Sprite* parent) { m_pParent = parent; }
    void SetOnTop(bool onTop) { m_bOnTop = onTop; }
    bool IsOnTop() const { return m_bOnTop; }
    // Whether the sprite is the candidate or one of its ancestors (a child may not become its
    // own ancestor).
    bool IsAncestorOrSelf(const Sprite* candidate) const;

    // --- Content -----------------------------------------------------------------------------
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool IsVisible() const { return m_bVisible; }
    // The quad takes the texture the handle names (render's texture handles); it is looked up
    // at every draw, so a texture released meanwhile simply stops showing.
    void SetTextureHandle(int32_t handle) { m_iTexture = handle; }
    int32_t GetTextureHandle() const { return m_iTexture; }
    void SetTextured(bool textured) { m_bTextured = textured; }
    bool IsTextured() const { return m_bTextured; }
    // Top, bottom, left, right: t of the top and bottom edges, s of the left and right ones.
    void SetTextureRect(const float (&rect)[4]);
    const float* GetTextureRect() const { return m_afTextureRect; }
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }
    void SetBlendingState(uint32_t state) { m_uBlending = state; }
    uint32_t GetBlendingState() const { return m_uBlending; }

    // --- Text --------------------------------------------------------------------------------
    // Selects a font of the display's font manager; false, nothing changed, for a null or empty
    // name or one the manager does not hold. The first font makes the text sprite, boxed to the
    // sprite's size.
    bool SetFontByName(const char* name);
    // A copy of the text (bytes of the font's code page) in the current text colour, laid out;
    // without a text sprite the default font is set first (false, logged, when it is missing).
    bool SetText(const char* text);
    // Places the text once at the position plus (dx, dy); the flags become 0.
    void SetTextPosition(float dx, float dy);
    // Places the text by the placement flags and sets its wrap from bit 0x100.
    void LayoutText();
    void SetTextFlags(int flags) { m_iTextFlags = flags; }
    int GetTextFlags() const { return m_iTextFlags; }
    void SetTextColor(float r, float g, float b, float a);
    CTextSprite* GetTextSprite() const { return m_pText.get(); }

    // --- Background and movie ----------------------------------------------------------------
    // A new background from a picture file (the old one released first); the result of the load
    // (an empty background stays when it fails; why in why, when one is given).
    bool SetBackgroundImage(const char* file, std::string* why = nullptr);
    void DeleteBackground();
    void SetBackgroundAlpha(float alpha);
    CTiledImage* GetBackground() const { return m_pBackground.get(); }
    // The movie held is replaced by a new one of the file.
    void PlayAVI(const char* file, int layoutMode);
    void StopAVI();
    CSpriteMovie* GetMovie() const { return m_pMovie.get(); }

    // --- Drawing and events ------------------------------------------------------------------
    // Draws the sprite and its subtree inside the display's overlay pass; a hidden sprite hides
    // its subtree.
    void Render();

    void SetProcessMouse(bool process) { m_bProcessMouse = process; }
    void SetProcessKeys(bool process) { m_bProcessKeys = process; }
    void SetProcessJoystick(bool process) { m_bProcessJoystick = process; }
    bool IsProcessingMouse() const { return m_bProcessMouse; }
    bool IsProcessingKeys() const { return m_bProcessKeys; }
    bool IsProcessingJoystick() const { return m_bProcessJoystick; }

    // Each raises the sprite's own Java handler and then walks its children in list order (depth
    // first, parent before children); see Sprite.cpp for who qualifies.
    void DispatchMouseMove(float oldX, float oldY, float newX, float newY, int32_t buttonMask);
    void DispatchMouseButton(int32_t button, int32_t state, float x, float y);
    void DispatchCapturedMouseButton(int32_t button, int32_t state, float x, float y);
    void DispatchKey(int32_t key, int32_t state, char16_t character);
    void DispatchJoyButton(int32_t joystick, int32_t button, int32_t pressed);
    void DispatchJoyAxis(int32_t joystick, int32_t axis, float value);

    // --- Java --------------------------------------------------------------------------------
    // Class Sprite under GameObject (0x8000), its handlers 35 to 50 and 63, its natives.
    static void RegisterNatives();

private:
    // Guards the recursive walks: a sprite met again inside its own walk (a tree that re-parenting
    // turned into a loop while a dispatch runs) is skipped.
    class CWalkGuard;
    void CallButtonHandler(int32_t button, int32_t state, bool inside, bool outsideHandlers, float x, float y);

    float m_fRotation = 0.0f;
    CVector3 m_vPosition = {0.0f, 0.0f, 0.0f};
    CVector3 m_vSize = {0.0f, 0.0f, 0.0f};
    std::list<Sprite*> m_apChildren;
    Sprite* m_pParent = nullptr;
    bool m_bVisible = false;
    bool m_bOnTop = false;
    bool m_bTextured = false;
    int32_t m_iTexture = 0;
    float m_afTextureRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // top, bottom, left, right
    bool m_bProcessMouse = false;
    bool m_bProcessKeys = false;
    bool m_bProcessJoystick = false;
    std::unique_ptr<CTextSprite> m_pText;
    std::unique_ptr<CTiledImage> m_pBackground;
    int m_iTextFlags = 0;
    float m_afTextColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_fAlpha = 1.0f;
    std::unique_ptr<CSpriteMovie> m_pMovie;
    uint32_t m_uBlending = DefaultBlending;
    bool m_bInWalk = false;
    // What the text natives told Java of this sprite, each once: that a text went unshown for
    // want of a font, and the last font name SetFont refused.
    bool m_bToldNoFont = false;
    std::string m_sToldFontRefused;

    // The natives of Sprite (SpriteNatives.cpp). jint is int32_t, jboolean uint8_t, jfloat float.
    static void JAVA_PlayAVI(JNIEnv* env, jobject self, jstring file, int32_t layoutMode);
    static void JAVA_StopAVI(JNIEnv* env, jobject self);
    static uint8_t JAVA_HasTexture(JNIEnv* env, jobject self);
    static uint8_t JAVA_IsVisible(JNIEnv* env, jobject self);
    static void JAVA_Hide(JNIEnv* env, jobject self);
    static void JAVA_Show(JNIEnv* env, jobject self);
    static jobject JAVA_GetPos(JNIEnv* env, jobject self);
    static jobject JAVA_GetTextExtent(JNIEnv* env, jobject self, jstring text);
    static void JAVA_SetPos(JNIEnv* env, jobject self, jobject position);
    static void JAVA_SetRotation(JNIEnv* env, jobject self, float degrees);
    static float JAVA_GetRotation(JNIEnv* env, jobject self);
    static void JAVA_SetRelativePos(JNIEnv* env, jobject self, jobject position);
    static jobject JAVA_GetSize(JNIEnv* env, jobject self);
    static void JAVA_SetSize(JNIEnv* env, jobject self, jobject size);
    static void JAVA_AddChild(JNIEnv* env, jobject self, jobject child);
    static void JAVA_DetachFromParent(JNIEnv* env, jobject self);
    static int32_t JAVA_AddTexture(JNIEnv* env, jobject self, jstring file);
    static int32_t JAVA_AddTextureFiltered(JNIEnv* env, jobject self, jstring file, uint8_t clamp, uint8_t filter);
    static uint8_t JAVA_SetBackground(JNIEnv* env, jobject self, jstring file);
    static int32_t JAVA_GetBackgroundWidth(JNIEnv* env, jobject self);
    static int32_t JAVA_GetBackgroundHeight(JNIEnv* env, jobject self);
    static void JAVA_SetTexture(JNIEnv* env, jobject self, int32_t handle, jobject rect);
    static void JAVA_SetTextureCoords(JNIEnv* env, jobject self, jobject rect);
    static void JAVA_SetNoTexture(JNIEnv* env, jobject self);
    static void JAVA_ReleaseTexture(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_ProcessMouse(JNIEnv* env, jobject self, uint8_t process);
    static void JAVA_ProcessKb(JNIEnv* env, jobject self, uint8_t process);
    static void JAVA_ProcessJoy(JNIEnv* env, jobject self, uint8_t process);
    static uint8_t JAVA_ProcessingMouse(JNIEnv* env, jobject self);
    static uint8_t JAVA_ProcessingKb(JNIEnv* env, jobject self);
    static uint8_t JAVA_ProcessingJoy(JNIEnv* env, jobject self);
    static uint8_t JAVA_SetFont(JNIEnv* env, jobject self, jstring name);
    static void JAVA_DisplayText(JNIEnv* env, jobject self, jstring text);
    static void JAVA_SetTextColor(JNIEnv* env, jobject self, float r, float g, float b, float a);
    static void JAVA_SetTextPos(JNIEnv* env, jobject self, float x, float y);
    static void JAVA_MoveTop(JNIEnv* env, jobject self);
    static void JAVA_SetTextPosFlags(JNIEnv* env, jobject self, int32_t flags);
    static jobject JAVA_GetMousePos(JNIEnv* env, jobject self);
    static void JAVA_CaptureMouse(JNIEnv* env, jobject self);
    static void JAVA_ClearCaptureMouse(JNIEnv* env, jobject self);
    static void JAVA_SetAlpha(JNIEnv* env, jobject self, float alpha);
    static void JAVA_SetBackgroundAlpha(JNIEnv* env, jobject self, float alpha);
    static void JAVA_SetBlendingMode(JNIEnv* env, jobject self, int32_t state);
};
