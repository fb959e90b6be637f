/*
 * Draws trees of overlay sprites and passes input events down them to the script handlers. Render
 * and the dispatch methods share one shape: return if the sprite is doomed or, in most of them,
 * switched off, enter a CWalkGuard, act on the sprite itself, then recurse into the children in
 * list order. Text, background and movie are optional parts, skipped in drawing while null. Text
 * is held at an absolute position, so code that moves a sprite calls LayoutText afterwards.
 * LiveSprites registers each sprite from constructor to destructor, which lets a dying one find
 * whoever still points at it.
 */
#include "ui/Sprite.h"

#include "core/Log.h"
#include "render/Render.h"
#include "ui/SpriteDisplay.h"
#include "ui/TextSprite.h"
#include "ui/TiledImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Every sprite alive: a sprite being freed leaves the child lists of all of them (a sprite given
// to AddSprite stays in its old parent's children without naming that parent).
std::vector<Sprite*>& LiveSprites()
{
    static std::vector<Sprite*> sprites;
    return sprites;
}

constexpr float DegreesToRadians = 0.017453292f;
}  // namespace

// Marks a sprite as being walked for the walk's length; a sprite met again inside its own walk is
// not walked a second time, so no tree can make a walk endless.
class Sprite::CWalkGuard
{
public:
    // m_bEntered takes its value in the initialiser list, before the body raises the flag; the
    // other way round it would always be false.
    explicit CWalkGuard(Sprite& sprite) : m_Sprite(sprite), m_bEntered(!sprite.m_bInWalk)
    {
        sprite.m_bInWalk = true;
    }
    ~CWalkGuard()
    {
        // Only the guard that raised the flag lowers it. If an inner one did, the sprite could be
        // entered again while its outer walk is still running. The guard keeps a reference, so the
        // sprite must not be freed during its walk.
        if (m_bEntered)
            m_Sprite.m_bInWalk = false;
    }
    CWalkGuard(const CWalkGuard&) = delete;
    CWalkGuard& operator=(const CWalkGuard&) = delete;
    bool Entered() const { return m_bEntered; }

private:
    Sprite& m_Sprite;
    bool m_bEntered;
};

Sprite::Sprite(CScriptClass* classRecord) : CGSObject(classRecord)
{
    m_iTypeId = EngineTypeSprite;
    LiveSprites().push_back(this);
}

// Defined here because the header only forward declares CTextSprite and CTiledImage, whose full
// types unique_ptr needs for deletion. A child's parent field is cleared only if it still names
// this sprite, as the child may have moved to another parent.
Sprite::~Sprite()
{
    m_pMovie.reset();
    // Nothing keeps naming this sprite: its children, whoever lists it as a child, the displays.
    for (Sprite* child : m_apChildren)
        if (child->m_pParent == this)
            child->m_pParent = nullptr;
    m_apChildren.clear();
    std::erase(LiveSprites(), this);
    for (Sprite* sprite : LiveSprites())
    {
        std::erase(sprite->m_apChildren, this);
        if (sprite->m_pParent == this)
            sprite->m_pParent = nullptr;
    }
    m_pParent = nullptr;
    CSpriteDisplay::ForgetSprite(this);
    m_pText.reset();
    DeleteBackground();
}

CSpriteDisplay* Sprite::GetDisplay()
{
    return CSpriteDisplay::OfLevel(GetLevel());
}

// --- Geometry and tree ---------------------------------------------------------------------------

bool Sprite::ContainsPoint(float x, float y) const
{
    // A sprite at (10, 20) of size 30 x 40 is hit from x 10 to 40 and y 20 to 60. Neighbours that
    // share an edge are both hit on it, and a negative size is never hit.
    return m_vPosition.x <= x && x <= m_vPosition.x + m_vSize.x && m_vPosition.y <= y &&
           y <= m_vPosition.y + m_vSize.y;
}

void Sprite::MoveBy(const CVector3& offset)
{
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    m_vPosition.x += offset.x;
    m_vPosition.y += offset.y;
    m_vPosition.z += offset.z;
    LayoutText();
    for (Sprite* child : m_apChildren)
        child->MoveBy(offset);
}

void Sprite::SetPosition(const CVector3& position)
{
    m_vPosition = position;
    LayoutText();
}

void Sprite::SetSize(const CVector3& size)
{
    m_vSize = size;
    if (m_pText)
        m_pText->SetSize(size.x, size.y);
}

// List order is drawing order, so the front lies lowest. With children A, B, adding plain C gives
// C, A, B, and then adding D, which is on top, gives C, A, B, D.
void Sprite::InsertChild(Sprite* child)
{
    if (child->m_bOnTop)
        m_apChildren.push_back(child);
    else
        m_apChildren.push_front(child);
}

// The child's parent field is left alone, so the caller must update it; a child not in the list is
// no error.
void Sprite::RemoveChild(Sprite* child)
{
    auto entry = std::find(m_apChildren.begin(), m_apChildren.end(), child);
    if (entry != m_apChildren.end())
        m_apChildren.erase(entry);
}

bool Sprite::IsAncestorOrSelf(const Sprite* candidate) const
{
    // Bounded by the number of sprites, should parents ever form a loop.
    size_t steps = LiveSprites().size() + 1;
    for (const Sprite* sprite = this; sprite && steps > 0; sprite = sprite->m_pParent, --steps)
        if (sprite == candidate)
            return true;
    return false;
}

void Sprite::SetTextureRect(const float (&rect)[4])
{
    memcpy(m_afTextureRect, rect, sizeof m_afTextureRect);
}

// --- Text ------------------------------------------------------------------------------------------

bool Sprite::SetFontByName(const char* name)
{
    if (!name || !*name)
        return false;
    CSpriteDisplay* display = GetDisplay();
    std::shared_ptr<const CSpriteFont> font = display ? display->GetFonts().FindFont(name) : nullptr;
    if (!font)
        return false;
    // Made only once a font is found, so a failed lookup leaves a sprite without text as it was.
    if (!m_pText)
    {
        m_pText = std::make_unique<CTextSprite>();
        m_pText->SetSize(m_vSize.x, m_vSize.y);
    }
    m_pText->SetFont(std::move(font));
    return true;
}

bool Sprite::SetText(const char* text)
{
    if (!m_pText && !SetFontByName(DefaultFontName))
    {
        CrashLogPrintf("No font <%s>\n", DefaultFontName);
        return false;
    }
    m_pText->SetText(text, m_afTextColor);
    LayoutText();
    return true;
}

// Only stored here: the text sprite is handed the colour by SetText.
void Sprite::SetTextColor(float r, float g, float b, float a)
{
    m_afTextColor[0] = r;
    m_afTextColor[1] = g;
    m_afTextColor[2] = b;
    m_afTextColor[3] = a;
}

// The offset itself is not kept. With the flags now 0, the next LayoutText, run by MoveBy,
// SetPosition or SetText, puts the text at the sprite's own corner.
void Sprite::SetTextPosition(float dx, float dy)
{
    m_iTextFlags = 0;
    if (m_pText)
        m_pText->SetPosition(m_vPosition.x + dx, m_vPosition.y + dy);
}

// For a sprite at (100, 50) of 200 x 40 holding text of 60 x 10, TextMiddle with TextCentre gives
// y = 50 + 20 - 5 = 65 and x = 100 + 100 - 30 = 170. An axis without a flag keeps the sprite's
// corner.
void Sprite::LayoutText()
{
    if (!m_pText)
        return;
    float x = m_vPosition.x;
    float y = m_vPosition.y;
    if (m_iTextFlags == 0)
    {
        m_pText->SetPosition(x, y);
        return;
    }
    const float textWidth = m_pText->GetTextWidth();
    const float textHeight = m_pText->GetTextHeight();
    const float top = m_vPosition.y;
    const float left = m_vPosition.x;
    // Each bit overrides the one before it.
    if (m_iTextFlags & TextTop)
        y = top;
    if (m_iTextFlags & TextMiddle)
        y = top + m_vSize.y / 2.0f - textHeight / 2.0f;
    if (m_iTextFlags & TextBottom)
        y = top + m_vSize.y - textHeight / 2.0f;
    if (m_iTextFlags & TextLeft)
        x = left;
    if (m_iTextFlags & TextCentre)
        x = left + m_vSize.x / 2.0f - textWidth / 2.0f;
    if (m_iTextFlags & TextRight)
        x = left + m_vSize.x - textWidth;
    m_pText->SetWrap((m_iTextFlags & TextWrap) != 0);
    m_pText->SetPosition(x, y);
}

// --- Background and movie --------------------------------------------------------------------------

bool Sprite::SetBackgroundImage(const char* file, std::string* why)
{
    DeleteBackground();
    m_pBackground = std::make_unique<CTiledImage>();
    return m_pBackground->Load(file, why);
}

void Sprite::DeleteBackground()
{
    if (m_pBackground)
        m_pBackground->Release();
    m_pBackground.reset();
}

void Sprite::SetBackgroundAlpha(float alpha)
{
    if (m_pBackground)
        m_pBackground->SetAlpha(alpha);
}

void Sprite::PlayAVI(const char* file, int layoutMode)
{
    // Reset first so that the old movie is gone before the new one is made; assignment alone would
    // have both exist for a moment.
    m_pMovie.reset();
    m_pMovie = MakeSpriteMovie(file, layoutMode);
}

void Sprite::StopAVI()
{
    m_pMovie.reset();
}

// --- Drawing -----------------------------------------------------------------------------------------

void Sprite::Render()
{
    // A sprite Java has deleted, or whose level it has deleted, is gone for drawing too, with its
    // subtree.
    if (!m_bVisible || IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // Set for each sprite, because each has its own blending word; the default gives 0x6300 | 0x0B
    // = 0x630B. The order below is the paint order: background, quad, movie, text, children.
    SetOverlayState(int(m_uBlending | OverlayStateBits));
    if (m_pBackground)
        m_pBackground->Draw(m_vPosition.x, m_vPosition.y, m_vPosition.z);
    if (m_bTextured)
    {
        // The corners turned about the rectangle's centre, +x toward +y (clockwise on screen).
        const float width = m_vSize.x;
        const float height = m_vSize.y;
        const float corners[4][2] = {{0.0f, 0.0f}, {width, 0.0f}, {width, height}, {0.0f, height}};
        const float radians = m_fRotation * DegreesToRadians;
        const float c = m_fRotation != 0.0f ? std::cos(radians) : 1.0f;
        const float s = m_fRotation != 0.0f ? std::sin(radians) : 0.0f;
        float positions[12];
        for (int i = 0; i < 4; ++i)
        {
            // With 100 x 50 at the origin and 90 degrees, the top left corner has dx = -50, dy =
            // -25 and lands at (50 + 25, 25 - 50) = (75, -25), the top right of the turned
            // rectangle.
            const float dx = corners[i][0] - width / 2.0f;
            const float dy = corners[i][1] - height / 2.0f;
            positions[i * 3] = m_vPosition.x + width / 2.0f + c * dx - s * dy;
            positions[i * 3 + 1] = m_vPosition.y + height / 2.0f + s * dx + c * dy;
            positions[i * 3 + 2] = m_vPosition.z;
        }
        const float top = m_afTextureRect[0], bottom = m_afTextureRect[1];
        const float left = m_afTextureRect[2], right = m_afTextureRect[3];
        // The pairs must follow the corner order above, top left and then clockwise, while the
        // stored rectangle is top, bottom, left, right.
        const float texCoords[8] = {left, top, right, top, right, bottom, left, bottom};
        static const uint16_t Indices[4] = {0, 1, 2, 3};
        BindOverlayTexture(FindTextureByHandle(m_iTexture));
        SetOverlayColor(1.0f, 1.0f, 1.0f, m_fAlpha);
        DrawOverlayQuads(positions, texCoords, Indices, 4);
    }
    if (m_pMovie)
    {
        m_pMovie->Update();
        if (m_pMovie->IsFinished())
        {
            // The handler may stop the movie, start another or delete the sprite; whatever it
            // leaves is deleted, and a deleted sprite (freed only after the pass) draws no more.
            CallHandler(HandlerOnMovieFinished);
            m_pMovie.reset();
            if (IsDoomed())
                return;
        }
    }
    if (m_pText)
        m_pText->Render();
    for (Sprite* child : m_apChildren)
        child->Render();
}

// --- Events ----------------------------------------------------------------------------------------
// A sprite Java has deleted (freed once the event is over), or whose level it has deleted, and its
// subtree hear nothing more.

void Sprite::DispatchMouseMove(float oldX, float oldY, float newX, float newY, int32_t buttonMask)
{
    // A sprite that does not process the mouse cuts off its whole subtree, even children that do.
    if (!m_bProcessMouse || IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // Both points are tested before any handler runs, so a handler that moves the sprite cannot
    // change which calls follow. For a rectangle from x 10 to 40, with y inside, 5 to 20 calls
    // enter, 20 to 30 move, 30 to 50 move-out and then leave, 50 to 60 move-out alone.
    const bool inside = ContainsPoint(newX, newY);
    const bool wasInside = ContainsPoint(oldX, oldY);
    if (inside)
    {
        if (wasInside)
            CallHandler(HandlerOnMouseMove, double(newX), double(newY), int(buttonMask));
        else
            CallHandler(HandlerOnMouseEnter, double(newX), double(newY));
    }
    else
    {
        CallHandler(HandlerOnMouseMoveOut, double(newX), double(newY), int(buttonMask));
        if (wasInside)
            CallHandler(HandlerOnMouseLeave, double(newX), double(newY));
    }
    for (Sprite* child : m_apChildren)
        child->DispatchMouseMove(oldX, oldY, newX, newY, buttonMask);
}

void Sprite::CallButtonHandler(int32_t button, int32_t state, bool inside, bool outsideHandlers, float x, float y)
{
    // Indexed by button (0 left, 1 right), then state (0 released, 1 pressed), so the range check
    // must come before the tables are used. Button 1 with state 0 inside picks HandlerOnRBUp.
    static constexpr uint8_t Inside[2][2] = {{HandlerOnLBUp, HandlerOnLBDown}, {HandlerOnRBUp, HandlerOnRBDown}};
    static constexpr uint8_t Outside[2][2] = {{HandlerOnLBUpOut, HandlerOnLBDownOut},
                                              {HandlerOnRBUpOut, HandlerOnRBDownOut}};
    // Left and right buttons, released or pressed; the middle button and others call nothing.
    if (button < 0 || button > 1 || state < 0 || state > 1)
        return;
    if (inside)
        CallHandler(Inside[button][state], double(x), double(y));
    else if (outsideHandlers)
        CallHandler(Outside[button][state], double(x), double(y));
}

void Sprite::DispatchMouseButton(int32_t button, int32_t state, float x, float y)
{
    if (!m_bProcessMouse || IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // The false keeps clicks outside the rectangle silent here; only the captured variant reports
    // those.
    CallButtonHandler(button, state, ContainsPoint(x, y), false, x, y);
    for (Sprite* child : m_apChildren)
        child->DispatchMouseButton(button, state, x, y);
}

void Sprite::DispatchCapturedMouseButton(int32_t button, int32_t state, float x, float y)
{
    if (IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // The capture's tree hears the click whether or not each sprite processes the mouse.
    if (m_bProcessMouse)
        CallButtonHandler(button, state, ContainsPoint(x, y), true, x, y);
    for (Sprite* child : m_apChildren)
        child->DispatchCapturedMouseButton(button, state, x, y);
}

void Sprite::DispatchKey(int32_t key, int32_t state, char16_t character)
{
    if (!m_bProcessKeys || IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // State 1 is a press and any other value a release. The call's result is not used, so one
    // sprite cannot keep the key from the others.
    CallHandler(state == 1 ? HandlerOnKeyPressed : HandlerOnKeyReleased, int(key), int(character));
    for (Sprite* child : m_apChildren)
        child->DispatchKey(key, state, character);
}

void Sprite::DispatchJoyButton(int32_t joystick, int32_t button, int32_t pressed)
{
    if (!m_bProcessJoystick || IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // Any nonzero pressed is passed as 1, so the handler sees just 0 or 1.
    CallHandler(HandlerOnInputJoyButton, int(joystick), int(button), int(pressed != 0));
    for (Sprite* child : m_apChildren)
        child->DispatchJoyButton(joystick, button, pressed);
}

void Sprite::DispatchJoyAxis(int32_t joystick, int32_t axis, float value)
{
    if (!m_bProcessJoystick || IsDoomed())
        return;
    CWalkGuard guard(*this);
    if (!guard.Entered())
        return;
    // The value goes on as received; no dead zone or range is applied here.
    CallHandler(HandlerOnInputJoyAxis, int(joystick), int(axis), double(value));
    for (Sprite* child : m_apChildren)
        child->DispatchJoyAxis(joystick, axis, value);
}
