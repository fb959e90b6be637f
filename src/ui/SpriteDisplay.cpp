/*
 * Routes keyboard, mouse and joystick events, and the draw pass, through the sprite trees of one
 * level. Each event or draw holds a delete scope and raises a dispatching flag while it walks the
 * top-level list; methods that would take entries out of a list check that flag and queue their
 * work instead. Once the walk has ended and the flag is down, the queue is replayed through those
 * same methods. A registry of live displays lets a level find its display and lets a dying sprite
 * be wiped from all of them.
 */
#include "ui/SpriteDisplay.h"

#include "platform/Clock.h"
#include "render/Render.h"
#include "ui/Sprite.h"
#include "ui/UIHost.h"

#include <algorithm>

namespace
{
// Every display alive; a level's is found by its level, and a sprite being freed leaves them all.
std::vector<CSpriteDisplay*>& Displays()
{
    // Built on the first call, so a display can register itself whatever the order in which static
    // objects are initialised.
    static std::vector<CSpriteDisplay*> displays;
    return displays;
}

void ScreenSize(float& width, float& height)
{
    // Without a host both sizes are 0: Render then draws nothing and the cursor clamp settles at
    // 1.
    const CUIHost* host = CUIHost::Instance();
    width = host ? float(host->GetScreenWidth()) : 0.0f;
    height = host ? float(host->GetScreenHeight()) : 0.0f;
}

// The flag that tells the lists' changers to queue their work while an event walks the trees.
class CDispatchFlag
{
public:
    explicit CDispatchFlag(bool& flag) : m_rFlag(flag) { flag = true; }
    // Stores false rather than the earlier value, so the flag is down as soon as the innermost
    // scope ends.
    ~CDispatchFlag() { m_rFlag = false; }
    CDispatchFlag(const CDispatchFlag&) = delete;
    CDispatchFlag& operator=(const CDispatchFlag&) = delete;

private:
    bool& m_rFlag;
};
}  // namespace

CSpriteDisplay::CSpriteDisplay(CGSObject* level) : m_pLevel(level)
{
    CConsole::Instance().SelectGroup("Default display");
    m_MouseAxisVariable.Watch("InputMouseAxis", &m_fMouseAxisTime, true, false);
    Displays().push_back(this);
}

CSpriteDisplay::~CSpriteDisplay()
{
    // Leaving the registry first means OfLevel and ForgetSprite can no longer reach a display that
    // is being torn down.
    std::erase(Displays(), this);
    // The list holds plain pointers, so clearing it deletes no sprite.
    m_apSprites.clear();
    if (g_pInput)
        g_pInput->RemoveKeyReceiver(this);
    m_aDeferredRemovals.clear();
    m_apDeferredMoves.clear();
    m_Fonts.Clear();
}

CSpriteDisplay* CSpriteDisplay::OfLevel(CGSObject* level)
{
    if (!level)
        return nullptr;
    for (CSpriteDisplay* display : Displays())
        if (display->m_pLevel == level)
            return display;
    return nullptr;
}

void CSpriteDisplay::ForgetSprite(Sprite* sprite)
{
    for (CSpriteDisplay* display : Displays())
        display->Forget(sprite);
}

void CSpriteDisplay::Forget(Sprite* sprite)
{
    std::erase(m_apSprites, sprite);
    std::erase_if(m_aDeferredRemovals, [sprite](const SDeferredRemoval& removal) { return removal.m_pSprite == sprite; });
    // The sprite may also be the old parent in another sprite's queued change. With the pointer
    // nulled, ApplyDeferredChanges takes the top-level branch instead of calling into a freed
    // object.
    for (SDeferredRemoval& removal : m_aDeferredRemovals)
        if (removal.m_pOldParent == sprite)
            removal.m_pOldParent = nullptr;
    std::erase(m_apDeferredMoves, sprite);
    if (m_pCapture == sprite)
        m_pCapture = nullptr;
}

// --- The lists -------------------------------------------------------------------------------------

void CSpriteDisplay::AddSprite(Sprite* sprite)
{
    if (!sprite)
        return;
    sprite->SetParent(nullptr);
    // The front is drawn first, so it lies underneath. Adding A and then B, neither on top, gives
    // B, A: B ends up below A.
    if (sprite->IsOnTop())
        m_apSprites.push_back(sprite);
    else
        m_apSprites.push_front(sprite);
}

void CSpriteDisplay::RemoveFromTopLevel(Sprite* sprite)
{
    std::erase(m_apSprites, sprite);
}

void CSpriteDisplay::RemoveSprite(Sprite* sprite)
{
    if (!sprite)
        return;
    if (m_bDispatching)
    {
        m_aDeferredRemovals.push_back({sprite, nullptr, DeferredRemove});
        return;
    }
    // A sprite with a parent is looked for only among that parent's children; the top-level list
    // is searched only when the parent is null.
    if (Sprite* parent = sprite->GetParent())
    {
        parent->RemoveChild(sprite);
        sprite->SetParent(nullptr);
    }
    else
        RemoveFromTopLevel(sprite);
}

bool CSpriteDisplay::AddChild(Sprite* parent, Sprite* child)
{
    if (!parent || !child || parent->IsAncestorOrSelf(child))
        return false;
    // Must come before SetParent: both branches read the child's present parent to know which list
    // it has to leave. The queued entry stores that parent because GetParent will already name the
    // new one when the queue is applied.
    if (m_bDispatching)
        m_aDeferredRemovals.push_back({child, child->GetParent(), DeferredLeaveOldPlace});
    else
        RemoveSprite(child);
    child->SetParent(parent);
    parent->InsertChild(child);
    return true;
}

void CSpriteDisplay::MoveTop(Sprite* sprite)
{
    if (!sprite)
        return;
    if (m_bDispatching)
    {
        m_apDeferredMoves.push_back(sprite);
        return;
    }
    Sprite* parent = sprite->GetParent();
    std::list<Sprite*>& list = parent ? parent->GetChildren() : m_apSprites;
    // With A, B, C in the list, moving A gives B, C, A, so A is drawn last, over the others. A
    // sprite that is not in the list is left alone.
    auto entry = std::find(list.begin(), list.end(), sprite);
    if (entry == list.end())
        return;
    list.erase(entry);
    list.push_back(sprite);
}

void CSpriteDisplay::CaptureMouse(Sprite* sprite)
{
    // The first sprite to ask keeps the capture until it is cleared or that sprite is freed; later
    // requests are ignored.
    if (!m_pCapture)
        m_pCapture = sprite;
}

void CSpriteDisplay::ApplyDeferredChanges()
{
    // Handlers called while applying may not queue more: nothing here calls Java.
    for (const SDeferredRemoval& removal : m_aDeferredRemovals)
    {
        // A full removal looks up the parent now, not when it was queued. A child re-parented and
        // then removed in one event therefore leaves its old place first and its new parent
        // second, which relies on replaying in queue order.
        if (removal.m_eKind == DeferredRemove)
            RemoveSprite(removal.m_pSprite);
        else if (removal.m_pOldParent)
            removal.m_pOldParent->RemoveChild(removal.m_pSprite);
        else
            RemoveFromTopLevel(removal.m_pSprite);
    }
    m_aDeferredRemovals.clear();
    // Moves come after removals, so a sprite just taken out is not found by MoveTop and does not
    // return to a list.
    for (Sprite* sprite : m_apDeferredMoves)
        MoveTop(sprite);
    m_apDeferredMoves.clear();
}

// --- Events ----------------------------------------------------------------------------------------
// Each event runs inside a deferred-delete scope, so that sprites (or the level) Java deletes meanwhile
// stay in memory until the lists are no longer walked; the scope closes last, after which nothing of
// the display is touched.

template <class FWork> void CSpriteDisplay::DispatchAndApply(FWork&& work)
{
    {
        // The inner block lowers the flag before the changes are applied. Were it still up,
        // RemoveSprite and MoveTop would queue again, growing the very vectors being iterated.
        CDispatchFlag dispatching(m_bDispatching);
        work();
    }
    ApplyDeferredChanges();
}

void CSpriteDisplay::OnKey(int32_t iKeyCode, bool bPressed, char16_t wCharacter)
{
    // Declared before the flag and so destroyed after it: the flag's destructor writes into this
    // display, which the closing scope may free.
    CDeferredDeleteScope deferDeletes;
    CDispatchFlag dispatching(m_bDispatching);
    for (Sprite* sprite : m_apSprites)
        sprite->DispatchKey(iKeyCode, bPressed ? 1 : 0, wCharacter);
}

void CSpriteDisplay::OnMouseAxis(int32_t iAxis, int32_t iMovement)
{
    CDeferredDeleteScope deferDeletes;
    const int64_t start = CClock::Counter();
    DispatchAndApply([&] {
        const CUIHost* host = CUIHost::Instance();
        m_fSensitivity = host ? host->GetMouseSensitivityModifier() : 1.0f;
        float width = 0.0f;
        float height = 0.0f;
        ScreenSize(width, height);
        // Kept from before the move so that handlers get both ends of it; for an axis other than 0
        // and 1 the two positions are equal.
        const float oldX = m_fCursorX;
        const float oldY = m_fCursorY;
        if (iAxis == 0 || iAxis == 1)
        {
            float& coordinate = iAxis == 0 ? m_fCursorX : m_fCursorY;
            const float limit = iAxis == 0 ? width : height;
            coordinate -= float(iMovement) * m_fSensitivity;
            // On a screen 800 wide, x = 790 with movement -20 and sensitivity 1 becomes 810 and is
            // cut to 800. The lower bound is tested last, so it wins when the limit is 0.
            if (coordinate > limit)
                coordinate = limit;
            if (coordinate < 1.0f)
                coordinate = 1.0f;
        }
        for (Sprite* sprite : m_apSprites)
            sprite->DispatchMouseMove(oldX, oldY, m_fCursorX, m_fCursorY, m_iButtonMask);
    });
    // Ticks to milliseconds: 5000 ticks at 1000000 per second give 5. Stored while the delete
    // scope is still open, since the display may be gone afterwards.
    m_fMouseAxisTime = float(double(CClock::Counter() - start) * 1000.0 / double(CClock::CounterFrequency));
}

void CSpriteDisplay::OnMouseButton(int32_t iButton, int32_t iPressed)
{
    CDeferredDeleteScope deferDeletes;
    DispatchAndApply([&] {
        // Shifting by 32 or more, or by a negative count, is undefined, so such buttons leave the
        // mask alone but are still dispatched. With button 0 held (mask 1), pressing button 2
        // gives 5, and releasing button 0 then gives 4.
        if (iButton >= 0 && iButton < 32)
        {
            if (iPressed)
                m_iButtonMask |= int32_t(1u << iButton);
            else
                m_iButtonMask &= ~int32_t(1u << iButton);
        }
        // Read once per event: a capture taken by a handler during the walk affects only the next
        // click, and the other trees still hear this one.
        if (Sprite* capture = m_pCapture)
            capture->DispatchCapturedMouseButton(iButton, iPressed, m_fCursorX, m_fCursorY);
        else
            for (Sprite* sprite : m_apSprites)
                sprite->DispatchMouseButton(iButton, iPressed, m_fCursorX, m_fCursorY);
    });
}

void CSpriteDisplay::OnJoyAxis(int32_t iJoystick, int32_t iAxis, float fValue)
{
    CDeferredDeleteScope deferDeletes;
    DispatchAndApply([&] {
        for (Sprite* sprite : m_apSprites)
            sprite->DispatchJoyAxis(iJoystick, iAxis, fValue);
    });
}

void CSpriteDisplay::OnJoyButton(int32_t iJoystick, int32_t iButton, int32_t iPressed)
{
    CDeferredDeleteScope deferDeletes;
    DispatchAndApply([&] {
        for (Sprite* sprite : m_apSprites)
            sprite->DispatchJoyButton(iJoystick, iButton, iPressed);
    });
}

// --- Drawing ---------------------------------------------------------------------------------------

void CSpriteDisplay::Render()
{
    float width = 0.0f;
    float height = 0.0f;
    ScreenSize(width, height);
    CDeferredDeleteScope deferDeletes;
    // No screen, or no context: nothing to draw on.
    if (width < 1.0f || height < 1.0f || !BeginSpriteOverlay(int(width), int(height)))
        return;
    // A finished movie's handler may move or remove sprites, its own included: as in an event,
    // the lists change once the walk is over.
    DispatchAndApply([&] {
        for (Sprite* sprite : m_apSprites)
            sprite->Render();
    });
    // Reached only when BeginSpriteOverlay succeeded, which keeps the two calls paired.
    EndOverlay();
}
