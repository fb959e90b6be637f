// Sprites as Java sees them: the handlers a sequence of mouse, key and joystick events raises,
// changes Java makes from inside handlers, and the Sprite natives and GameObject.LoadFont.
// Each test is its own process with its own VM.
#include "UITestSupport.h"

#include "ui/TextSprite.h"

#include "ScriptTestSupport.h"
#include "WorldTestSupport.h"

#include "GLTestContext.h"
#include "ImageFixtures.h"

#include "app/EngineRegistrars.h"
#include "core/Log.h"
#include "core/TextMacroTable.h"
#include "input/Input.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "render/Render.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class CSpriteVmTest : public CScriptVmTest
{
protected:
    void SetUp() override
    {
        const fs::path classes = fs::path(m_Folder.Path()) / "Java";
        fs::create_directories(classes);
        for (const fs::directory_entry& entry : fs::directory_iterator(BinaryDir() + "/tests/ui/JavaFixtures"))
            fs::copy_file(entry.path(), classes / entry.path().filename(), fs::copy_options::overwrite_existing);
        ASSERT_TRUE(StartVm());
        InstallEngineRegistrars();
        Manager().RegisterJavaClasses();
        m_pLevel = static_cast<CLevel*>(CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0));
        ASSERT_NE(m_pLevel, nullptr);
        TakeJavaCalls();
    }
    void TearDown() override
    {
        delete m_pLevel;
        m_pLevel = nullptr;
    }

    CSpriteDisplay& Display() { return m_pLevel->GetSpriteDisplay(); }

    // A UIProbe of the level at (x, y), width x height, hearing the mouse, keys and joysticks
    // (Java's ProcessMouse, ProcessKb, ProcessJoy), shown; not in any list yet.
    Sprite* Probe(const char* name, float x, float y, float width, float height, CLevel* level = nullptr)
    {
        CGSObject* object = CObjectFactory::CreateObjectByName("UIProbe", level ? level : m_pLevel, false, -1, 0);
        EXPECT_NE(object, nullptr);
        if (!object)
            return nullptr;
        object->SetName(name);
        object->InitObject();
        auto* sprite = static_cast<Sprite*>(object);
        CallJava(sprite->GetPeer(), "SetPos", "(LVector;)V", Vector(x, y, 0.0f));
        CallJava(sprite->GetPeer(), "SetSize", "(LVector;)V", Vector(width, height, 0.0f));
        for (const char* native : {"ProcessMouse", "ProcessKb", "ProcessJoy"})
            CallJava(sprite->GetPeer(), native, "(Z)V", JNI_TRUE);
        CallJava(sprite->GetPeer(), "Show", "()V");
        return sprite;
    }
    void Plan(Sprite* sprite, const char* when, const char* action, Sprite* with = nullptr)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 4);
        CallJava(sprite->GetPeer(), "Plan", "(Ljava/lang/String;Ljava/lang/String;LSprite;)V", env->NewStringUTF(when),
                 env->NewStringUTF(action), with ? with->GetPeer() : nullptr);
    }
    jobject Vector(float x, float y, float z)
    {
        jobject vector = Manager().GetTypeCache()->NewVector();
        Manager().GetTypeCache()->SetVector(vector, {x, y, z});
        return vector;
    }
    jobject CallObject(jobject object, const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        jmethodID id = env->GetMethodID(env->GetObjectClass(object), method, signature);
        va_list arguments;
        va_start(arguments, signature);
        jobject result = env->CallObjectMethodV(object, id, arguments);
        va_end(arguments);
        Manager().CheckJavaException();
        return result;
    }
    bool CallBoolean(jobject object, const char* method, const char* signature, ...)
    {
        JNIEnv* env = Env();
        jmethodID id = env->GetMethodID(env->GetObjectClass(object), method, signature);
        va_list arguments;
        va_start(arguments, signature);
        const bool result = env->CallBooleanMethodV(object, id, arguments);
        va_end(arguments);
        Manager().CheckJavaException();
        return result;
    }
    std::string VectorText(jobject vector)
    {
        CVector3 value = {-1.0f, -1.0f, -1.0f};
        Manager().GetTypeCache()->GetVector(vector, value);
        char text[64];
        snprintf(text, sizeof text, "%g %g %g", double(value.x), double(value.y), double(value.z));
        return text;
    }
    std::vector<Sprite*> TopLevel() { return {Display().GetSprites().begin(), Display().GetSprites().end()}; }
    static std::vector<Sprite*> Children(Sprite* sprite)
    {
        return {sprite->GetChildren().begin(), sprite->GetChildren().end()};
    }
    // Cursor moves as the input manager hands them on: the device's movement negated.
    void MoveBy(float dx, float dy)
    {
        if (dx != 0.0f)
            Display().OnMouseAxis(0, int32_t(-dx));
        if (dy != 0.0f)
            Display().OnMouseAxis(1, int32_t(-dy));
    }
    void Click(int32_t button)
    {
        Display().OnMouseButton(button, 1);
        Display().OnMouseButton(button, 0);
    }

    CTestWorldHost m_WorldHost;
    CTestUIHost m_UIHost;
    CLevel* m_pLevel = nullptr;
};

// --- Events ----------------------------------------------------------------------------------------

TEST_F(CSpriteVmTest, InjectedMouseEventsRaiseTheHandlersTheCursorsPathCallsFor)
{
    // Through the input manager of the active level, from the window system's events.
    CClock::UseManualTime(int64_t(1000) * 1000000);
    g_pInput = new CInput(nullptr);
    m_pLevel->Activate();
    Sprite* a = Probe("a", 100, 100, 50, 50);
    Display().AddSprite(a);
    TakeJavaCalls();
    const struct
    {
        int m_iDx, m_iDy;       // device movement
        int m_iButton;          // window system button (1 left, 2 middle, 3 right), 0 for none
        bool m_bPressed;
        const char* m_sHeard;
    } steps[] = {
        // Onto the sprite from outside: an enter, no move (x first, still outside, then y).
        {120, 120, 0, false, "a MoveOut 120,0 0;a Enter 120,120"},
        {5, 0, 0, false, "a Move 125,120 0"},
        {0, 0, 1, true, "a LBDown 125,120"},
        // Off it with the left button held: a move outside, then the leave.
        {100, 0, 0, false, "a MoveOut 225,120 1;a Leave 225,120"},
        {5, 0, 0, false, "a MoveOut 230,120 1"},
        {0, 0, 1, false, ""},  // released outside: nothing without a capture
        {-100, 0, 0, false, "a Enter 130,120"},
        {0, 0, 2, true, ""},  // the middle button calls nothing
        {0, 0, 2, false, ""},
        {0, 0, 3, true, "a RBDown 130,120"},
        {0, 0, 3, false, "a RBUp 130,120"},
        {0, 0, 1, true, "a LBDown 130,120"},
        {0, 0, 1, false, "a LBUp 130,120"},
    };
    for (const auto& step : steps)
    {
        if (step.m_iDx || step.m_iDy)
        {
            ASSERT_TRUE(InjectMouseMotion(step.m_iDx, step.m_iDy));
        }
        if (step.m_iButton)
        {
            ASSERT_TRUE(InjectMouseButton(step.m_iButton, step.m_bPressed));
        }
        g_pInput->Update();
        EXPECT_EQ(TakeJavaCalls(), step.m_sHeard) << step.m_iDx << " " << step.m_iDy << " " << step.m_iButton;
    }
    // The wheel moves nothing but is heard as a move where the cursor stands.
    ASSERT_TRUE(InjectMouseWheel(1));
    g_pInput->Update();
    EXPECT_EQ(TakeJavaCalls(), "a Move 130,120 0");
    EXPECT_EQ(VectorText(CallObject(a->GetPeer(), "GetMousePos", "()LVector;")), "130 0 120");
    m_pLevel->Deactivate();
    delete g_pInput;
    g_pInput = nullptr;
    CClock::UseRealTime();
}

TEST_F(CSpriteVmTest, TreesHearEventsDepthFirstAndACaptureTakesEveryClick)
{
    // p (not hearing the mouse) holds q; h (hidden) holds r; s stands apart.
    Sprite* p = Probe("p", 0, 0, 100, 100);
    CallJava(p->GetPeer(), "ProcessMouse", "(Z)V", JNI_FALSE);
    Sprite* q = Probe("q", 10, 10, 20, 20);
    Sprite* h = Probe("h", 200, 0, 100, 100);
    CallJava(h->GetPeer(), "Hide", "()V");
    Sprite* r = Probe("r", 210, 10, 20, 20);
    Sprite* s = Probe("s", 400, 0, 50, 50);
    for (auto [parent, child] : {std::pair {p, q}, std::pair {h, r}})
        CallJava(parent->GetPeer(), "AddChild", "(LSprite;)V", child->GetPeer());
    for (Sprite* root : {s, h, p})
        Display().AddSprite(root);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {p, h, s}));
    TakeJavaCalls();

    // A sprite that does not hear the mouse shuts its subtree out of moves and clicks; a hidden
    // one does not.
    MoveBy(15, 15);
    EXPECT_EQ(TakeJavaCalls(), "h MoveOut 15,0 0;r MoveOut 15,0 0;s MoveOut 15,0 0;"
                               "h MoveOut 15,15 0;r MoveOut 15,15 0;s MoveOut 15,15 0");
    Click(0);
    EXPECT_EQ(TakeJavaCalls(), "");
    MoveBy(200, 0);
    EXPECT_EQ(TakeJavaCalls(), "h Enter 215,15;r Enter 215,15;s MoveOut 215,15 0");
    Click(0);
    EXPECT_EQ(TakeJavaCalls(), "h LBDown 215,15;r LBDown 215,15;h LBUp 215,15;r LBUp 215,15");

    // s takes the capture in its own click; from then on only its tree hears clicks, outside it
    // as well, until it lets go.
    MoveBy(200, 0);
    TakeJavaCalls();
    Plan(s, "LBDown", "capture");
    Click(0);
    EXPECT_EQ(TakeJavaCalls(), "s LBDown 415,15;s LBUp 415,15");
    MoveBy(-400, 0);
    TakeJavaCalls();
    Click(0);
    Click(1);
    EXPECT_EQ(TakeJavaCalls(), "s LBDownOut 15,15;s LBUpOut 15,15;s RBDownOut 15,15;s RBUpOut 15,15");
    Plan(s, "LBDownOut", "release");
    Click(0);
    EXPECT_EQ(TakeJavaCalls(), "s LBDownOut 15,15");  // the release went to every tree: p shuts q out
    EXPECT_EQ(Display().GetCapture(), nullptr);
    // p's capture reaches q through p, which does not hear the mouse itself; moves still go to
    // every tree (and not through p).
    Display().CaptureMouse(p);
    Click(0);
    MoveBy(50, 0);
    Click(1);
    Click(2);
    EXPECT_EQ(TakeJavaCalls(), "q LBDown 15,15;q LBUp 15,15;h MoveOut 65,15 0;r MoveOut 65,15 0;s MoveOut 65,15 0;"
                               "q RBDownOut 65,15;q RBUpOut 65,15");

    // Keys and joysticks go to every tree that hears them, pressed and released.
    Display().ClearCapture();
    CallJava(h->GetPeer(), "ProcessKb", "(Z)V", JNI_FALSE);
    CallJava(s->GetPeer(), "ProcessJoy", "(Z)V", JNI_FALSE);
    Display().OnKey(30, true, u'a');
    Display().OnKey(30, false, u'a');
    Display().OnJoyButton(1, 4, 1);
    Display().OnJoyAxis(0, 2, 0.5f);
    EXPECT_EQ(TakeJavaCalls(), "p KeyPressed 30 a;q KeyPressed 30 a;s KeyPressed 30 a;p KeyReleased 30 a;"
                               "q KeyReleased 30 a;s KeyReleased 30 a;p JoyButton 1 4 true;q JoyButton 1 4 true;"
                               "h JoyButton 1 4 true;r JoyButton 1 4 true;p JoyAxis 0 2 0.5;q JoyAxis 0 2 0.5;"
                               "h JoyAxis 0 2 0.5;r JoyAxis 0 2 0.5");
}

TEST_F(CSpriteVmTest, ChangesMadeByHandlersWaitUntilTheEventIsOver)
{
    Sprite* x = Probe("x", 0, 0, 100, 100);
    Sprite* xChild = Probe("x1", 0, 0, 100, 100);
    Sprite* m = Probe("m", 0, 0, 100, 100);
    Sprite* r = Probe("r", 0, 0, 100, 100);
    Sprite* k = Probe("k", 500, 500, 10, 10);
    for (Sprite* root : {k, r, m, x})
        Display().AddSprite(root);
    CallJava(x->GetPeer(), "AddChild", "(LSprite;)V", xChild->GetPeer());
    MoveBy(50, 50);
    TakeJavaCalls();

    // x removes itself in OnLBDown: its subtree still hears the rest of the event. m moves to the
    // top and r removes itself in the same event: the removals go first, then the move.
    Plan(x, "LBDown", "remove");
    Plan(m, "LBDown", "move top");
    Plan(r, "LBDown", "remove");
    Display().OnMouseButton(0, 1);
    EXPECT_EQ(TakeJavaCalls(), "x LBDown 50,50;x1 LBDown 50,50;m LBDown 50,50;r LBDown 50,50");
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {k, m}));
    Display().OnMouseButton(0, 0);
    EXPECT_EQ(TakeJavaCalls(), "m LBUp 50,50");

    // Removed by its own OnKeyPressed, k keeps hearing keys until the next mouse event.
    Plan(k, "KeyPressed", "remove");
    Display().OnKey(57, true, u' ');
    Display().OnKey(57, false, u' ');
    EXPECT_EQ(TakeJavaCalls(), "k KeyPressed 57  ;m KeyPressed 57  ;k KeyReleased 57  ;m KeyReleased 57  ");
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {k, m}));
    MoveBy(1, 0);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {m}));
    TakeJavaCalls();

    // Re-parented while the event runs, a top-level sprite stays in the top level until it is
    // over (hearing the rest of the event again in its new parent), then only under its parent.
    Sprite* j = Probe("j", 0, 0, 100, 100);
    Display().AddSprite(j);
    Plan(j, "LBDown", "join", m);
    Display().OnMouseButton(0, 1);
    EXPECT_EQ(TakeJavaCalls(), "j LBDown 51,50;m LBDown 51,50;j LBDown 51,50");
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {m}));
    EXPECT_EQ(Children(m), (std::vector<Sprite*> {j}));
    EXPECT_EQ(j->GetParent(), m);

    // A sprite that deletes itself in a handler is freed when the event is over, out of every list;
    // a sprite added at the end meanwhile hears the event, one added at the front does not.
    Sprite* front = Probe("front", 0, 0, 100, 100);
    Sprite* end = Probe("end", 0, 0, 100, 100);
    CallJava(end->GetPeer(), "MoveTop", "()V");  // on top: added at the end
    Plan(j, "LBUp", "delete");
    Plan(m, "LBUp", "add other", end);
    Display().OnMouseButton(0, 0);
    Display().AddSprite(front);
    EXPECT_EQ(TakeJavaCalls(), "m LBUp 51,50;j LBUp 51,50;end LBUp 51,50");
    EXPECT_TRUE(Children(m).empty());
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {front, m, end}));
    Plan(front, "LBDown", "add other", x);  // x goes to the front: not heard this time
    Display().OnMouseButton(0, 1);
    EXPECT_EQ(TakeJavaCalls(), "front LBDown 51,50;m LBDown 51,50;end LBDown 51,50");
    EXPECT_EQ(TopLevel().front(), x);
}

// --- Natives ---------------------------------------------------------------------------------------

TEST_F(CSpriteVmTest, PositionsSizesAndTheCursorThroughTheNatives)
{
    Sprite* parent = Probe("parent", 10, 20, 100, 50);
    Sprite* child = Probe("child", 30, 40, 10, 10);
    CallJava(parent->GetPeer(), "AddChild", "(LSprite;)V", child->GetPeer());
    Display().AddSprite(parent);
    EXPECT_TRUE(parent->IsKindOf(0x8000));
    EXPECT_EQ(VectorText(CallObject(parent->GetPeer(), "GetMousePos", "()LVector;")), "0 0 0");

    // SetPos carries the subtree along; SetRelativePos of a top-level sprite does not.
    CallJava(parent->GetPeer(), "SetPos", "(LVector;)V", Vector(15, 25, 0.5f));
    EXPECT_EQ(VectorText(CallObject(child->GetPeer(), "GetPos", "()LVector;")), "35 45 0.5");
    CallJava(parent->GetPeer(), "SetRelativePos", "(LVector;)V", Vector(0, 0, 0));
    EXPECT_EQ(VectorText(CallObject(parent->GetPeer(), "GetPos", "()LVector;")), "0 0 0");
    EXPECT_EQ(VectorText(CallObject(child->GetPeer(), "GetPos", "()LVector;")), "35 45 0.5");
    // A child's relative position counts from its parent's corner, its own z kept.
    CallJava(child->GetPeer(), "SetRelativePos", "(LVector;)V", Vector(5, 6, 7));
    EXPECT_EQ(VectorText(CallObject(child->GetPeer(), "GetPos", "()LVector;")), "5 6 7");
    CallJava(parent->GetPeer(), "SetSize", "(LVector;)V", Vector(3, 4, 5));
    EXPECT_EQ(VectorText(CallObject(parent->GetPeer(), "GetSize", "()LVector;")), "3 4 5");
    CallJava(parent->GetPeer(), "SetRotation", "(F)V", 90.0);
    EXPECT_FLOAT_EQ(parent->GetRotation(), 90.0f);

    MoveBy(7, 9);
    EXPECT_EQ(VectorText(CallObject(child->GetPeer(), "GetMousePos", "()LVector;")), "7 0 9");
    CallJava(child->GetPeer(), "DetachFromParent", "()V");
    EXPECT_TRUE(parent->GetChildren().empty());
    CallJava(parent->GetPeer(), "Hide", "()V");
    EXPECT_FALSE(CallBoolean(parent->GetPeer(), "IsVisible", "()Z"));
    CallJava(parent->GetPeer(), "ProcessKb", "(Z)V", JNI_FALSE);
    EXPECT_FALSE(CallBoolean(parent->GetPeer(), "ProcessingKb", "()Z"));
    EXPECT_TRUE(CallBoolean(parent->GetPeer(), "ProcessingJoy", "()Z"));

    // GameObject.AddSprite twice lists the sprite twice; RemoveSprite takes both, and neither says
    // anything is missing.
    CallJava(m_pLevel->GetPeer(), "AddSprite", "(LSprite;)V", child->GetPeer());
    CallJava(m_pLevel->GetPeer(), "AddSprite", "(LSprite;)V", child->GetPeer());
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {child, child, parent}));
    CallJava(m_pLevel->GetPeer(), "RemoveSprite", "(LSprite;)V", child->GetPeer());
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {parent}));
    // No sprite becomes its own ancestor: parent may go under its former child, but neither back
    // again nor under itself.
    CallJava(child->GetPeer(), "AddChild", "(LSprite;)V", parent->GetPeer());
    CallJava(parent->GetPeer(), "AddChild", "(LSprite;)V", child->GetPeer());
    EXPECT_NE(CrashLog().find("WARNING: Sprite.AddChild: the child is this sprite or one of its ancestors"),
              std::string::npos);
    CallJava(parent->GetPeer(), "AddChild", "(LSprite;)V", parent->GetPeer());
    EXPECT_NE(CrashLog().find("WARNING: Sprite.AddChild: the child is this sprite or one of its ancestors"),
              std::string::npos);
    EXPECT_EQ(parent->GetParent(), child);
    EXPECT_EQ(CrashLog().find("is not built in"), std::string::npos);

    // Window and UIWindow are sprites too.
    CGSObject* window = CObjectFactory::CreateObjectByName("Window", m_pLevel, true, -1, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsKindOf(0x8000));
}

TEST_F(CSpriteVmTest, TexturesTextsAndFontsThroughTheNatives)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 32);
    Sprite* sprite = Probe("label", 0, 0, 200, 40);

    // Without a texture manager no texture can be had; a handle that names none turns texturing off.
    jclass spriteClass = env->GetObjectClass(sprite->GetPeer());
    jmethodID addTexture = env->GetMethodID(spriteClass, "AddTexture", "(Ljava/lang/String;)I");
    EXPECT_EQ(env->CallIntMethod(sprite->GetPeer(), addTexture, env->NewStringUTF("button.png")), 0);
    Manager().CheckJavaException();
    EXPECT_NE(CrashLog().find("AddTextureClamp : no texture button.png"), std::string::npos);
    sprite->SetTextured(true);
    CallJava(sprite->GetPeer(), "SetTexture", "(ILRect;)V", 1234567, nullptr);
    EXPECT_FALSE(CallBoolean(sprite->GetPeer(), "HasTexture", "()Z"));
    EXPECT_NE(CrashLog().find("[Sprite::SetTexture] Tekstura o numerze 1234567 nie istnieje !!!\n"),
              std::string::npos);
    const std::string before = CrashLog();
    CallJava(sprite->GetPeer(), "ReleaseTexture", "(I)V", -1);
    CallJava(sprite->GetPeer(), "ReleaseTexture", "(I)V", 1234567);
    EXPECT_EQ(CrashLog(), before);

    // Fonts belong to the level whose object loaded them: a sprite of another level finds none.
    WriteFontCache(m_Folder, "Blocks", 8, BlockFontMap(8, {{'S', 6}, {'a', 5}, {'\xB9', 6}, {' ', 3}, {'\x96', 8}}));
    jmethodID loadFont = env->GetMethodID(Manager().GetGameObjectJClass(), "LoadFont",
                                          "(Ljava/lang/String;Ljava/lang/String;I)Z");
    auto load = [&](jobject object, const char* name) {
        const bool loaded = env->CallBooleanMethod(object, loadFont, env->NewStringUTF(name),
                                                   env->NewStringUTF("Blocks"), 8);
        Manager().CheckJavaException();
        return loaded;
    };
    CGSObject loose(Manager().FindClass("GameObject"));
    EXPECT_FALSE(load(loose.GetPeer(), "MS Sans Serif"));
    EXPECT_TRUE(load(sprite->GetPeer(), "MS Sans Serif"));
    CLevel* otherLevel = static_cast<CLevel*>(CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0));
    Sprite* stranger = Probe("stranger", 0, 0, 10, 10, otherLevel);
    EXPECT_FALSE(CallBoolean(stranger->GetPeer(), "SetFont", "(Ljava/lang/String;)Z", env->NewStringUTF("MS Sans Serif")));
    EXPECT_FALSE(CallBoolean(sprite->GetPeer(), "SetFont", "(Ljava/lang/String;)Z", nullptr));
    EXPECT_FALSE(CallBoolean(sprite->GetPeer(), "SetFont", "(Ljava/lang/String;)Z", env->NewStringUTF("Unknown")));
    EXPECT_TRUE(CallBoolean(sprite->GetPeer(), "SetFont", "(Ljava/lang/String;)Z", env->NewStringUTF("MS Sans Serif")));
    delete otherLevel;

    // DisplayText: Java's characters in the font's code page, then the macros (cp1250 bytes, as
    // "Data/strings.scr" gives them).
    auto macros = std::make_unique<CTextMacroTable>();
    macros->Add("MENU", "Start\xB9");
    m_Engine->m_TextMacros.Lend(macros.get());
    CallJava(sprite->GetPeer(), "SetTextColor", "(FFFF)V", 1.0, 0.5, 0.25, 1.0);
    CallJava(sprite->GetPeer(), "DisplayText", "(Ljava/lang/String;)V",
             Utf8ToJavaString(env, "&MENU& \u2013 Sąd"));
    ASSERT_NE(sprite->GetTextSprite(), nullptr);
    EXPECT_EQ(sprite->GetTextSprite()->GetText(), "Start\xB9 \x96 S\xB9" "d");
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetColour()[1], 0.5f);
    // A new colour waits for the next text, whatever moves meanwhile.
    CallJava(sprite->GetPeer(), "SetTextColor", "(FFFF)V", 0.0, 0.0, 1.0, 1.0);
    CallJava(sprite->GetPeer(), "SetPos", "(LVector;)V", Vector(4, 4, 0));
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetColour()[1], 0.5f);
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetX(), 4.0f);
    CallJava(sprite->GetPeer(), "DisplayText", "(Ljava/lang/String;)V", Utf8ToJavaString(env, "ą"));
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetColour()[2], 1.0f);
    // Measured as it would be shown: "ą" is one glyph of 6.
    EXPECT_EQ(VectorText(CallObject(sprite->GetPeer(), "GetTextExtent", "(Ljava/lang/String;)LVector;",
                                    Utf8ToJavaString(env, "Są"))),
              "12 8 0");
    CallJava(sprite->GetPeer(), "SetTextPosFlags", "(I)V", 0x22);
    CallJava(sprite->GetPeer(), "SetTextPos", "(FF)V", 2.0, 3.0);
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetY(), 7.0f);
    EXPECT_EQ(sprite->GetTextFlags(), 0);

    // A text too long for the buffer is cut there, and said so.
    const std::u16string longText(5000, u'a');
    jstring javaLong = env->NewString(reinterpret_cast<const jchar*>(longText.data()), jsize(longText.size()));
    CallJava(sprite->GetPeer(), "DisplayText", "(Ljava/lang/String;)V", javaLong);
    EXPECT_EQ(sprite->GetTextSprite()->GetText().size(), 4095u);
    EXPECT_NE(CrashLog().find("a text longer than 4095 characters is cut there"), std::string::npos);
    m_Engine->m_TextMacros.Release();
}

// A background picture as a phone or a camera writes it (an Exif segment first) is read; one the
// engine does not read is refused to the Java caller with why.
TEST_F(CSpriteVmTest, ABackgroundPhotoIsReadAndARefusedPictureSaysWhy)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    Sprite* sprite = Probe("panel", 0, 0, 200, 40);
    std::vector<uint8_t> photo;
    for (int i = 0; i < 24 * 16; ++i)
        photo.insert(photo.end(), {200, 30, 30});
    m_Folder.WriteFile("photo.jpg", EncodeJPEG(24, 16, 3, photo, {.m_bExif = true}));
    std::vector<uint8_t> grey16 = EncodeTGA(4, 4, 16, std::vector<uint8_t>(32, 7));
    grey16.resize(64, 0);
    m_Folder.WriteFile("grey16.tga", grey16);
    auto setBackground = [&](const char* file) {
        return CallBoolean(sprite->GetPeer(), "SetBackground", "(Ljava/lang/String;)Z", env->NewStringUTF(file));
    };

    const std::string before = CrashLog();
    EXPECT_TRUE(setBackground("photo.jpg"));
    jmethodID width = env->GetMethodID(env->GetObjectClass(sprite->GetPeer()), "GetBackgroundWidth", "()I");
    EXPECT_EQ(env->CallIntMethod(sprite->GetPeer(), width), 24);
    Manager().CheckJavaException();
    EXPECT_EQ(CrashLog(), before);
    EXPECT_FALSE(setBackground("grey16.tga"));
    EXPECT_FALSE(setBackground("absent.png"));
    const std::string said = CrashLog().substr(before.size());
    for (const char* line :
         {"WARNING: Sprite.SetBackground: the picture grey16.tga cannot be read: its texels are of 16 bits; the engine "
          "reads TGA texels of 24 or 32 bits; called from ",
          "WARNING: Sprite.SetBackground: the picture absent.png cannot be read: there is no such file; called from "})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\nin\n" << said;
}

// DisplayText on a sprite with no font showed nothing, and crash.log named only the stand-in face
// the game never asked for; SetFont answered false and no more. The engine's line stays, and one
// warning says whose text it was, who called and what to do, once for the sprite; each font
// name SetFont refuses is said once for the sprite, with why.
TEST_F(CSpriteVmTest, TextWithoutAFontAndAFontRefusedAreSaidOnceWithWhatToDo)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 32);
    Sprite* sprite = Probe("label", 0, 0, 200, 40);
    auto lineOf = [](const std::string& text) {
        std::ifstream source(SourceDir() + "/tests/ui/java/UIProbe.java");
        std::string line;
        for (int number = 1; std::getline(source, line); ++number)
            if (line.find(text) != std::string::npos)
                return number;
        return 0;
    };
    const std::string label = "sprite \"label\" of class UIProbe";
    // crash.log counts a line said again within a second: each case starts with nothing counted.
    ForgetCrashLogRepeats();
    const std::string before = CrashLog();
    for (int i = 0; i < 3; ++i)
        CallJava(sprite->GetPeer(), "Say", "(Ljava/lang/String;)V", env->NewStringUTF("Lap 1"));
    ForgetCrashLogRepeats();
    EXPECT_EQ(sprite->GetTextSprite(), nullptr);
    const std::string noFont = "WARNING: Sprite.DisplayText: " + label + " has no font, and the text is not shown: "
                               "load one with LoadFont(name, face, size) on an object of its level and select it "
                               "with SetFont(name) before DisplayText (said once for the sprite); called from "
                               "UIProbe.Say::" + std::to_string(lineOf("DisplayText(text)")) + "\n";
    const std::string said = CrashLog().substr(before.size());
    EXPECT_EQ(said.substr(0, said.find(noFont) + noFont.size()), "No font <MS Sans Serif>\n" + noFont);
    EXPECT_EQ(said.find("WARNING: Sprite.DisplayText", said.find(noFont) + 1), std::string::npos) << said;

    auto pick = [&](const char* font) {
        ForgetCrashLogRepeats();
        const std::string at = CrashLog();
        const bool picked = CallBoolean(sprite->GetPeer(), "Pick", "(Ljava/lang/String;)Z",
                                        font ? env->NewStringUTF(font) : nullptr);
        return std::make_pair(picked, CrashLog().substr(at.size()));
    };
    const std::string caller = "; called from UIProbe.Pick::" + std::to_string(lineOf("return SetFont(font)")) + "\n";
    const std::string noTitle = "WARNING: Sprite.SetFont: " + label + ": its level has no font named \"Title\": load "
                                "it first with LoadFont(\"Title\", face, size) on an object of this level (a font "
                                "loaded in another level is that level's)" + caller;
    const struct
    {
        const char* m_sFont;
        std::string m_sSaid;
    } refusals[] = {
        {"Title", noTitle},
        {"Title", ""},  // said once
        {nullptr, "WARNING: Sprite.SetFont: " + label + ": the font name is null; a font is named by "
                  "LoadFont(name, face, size)" + caller},
        {"", "WARNING: Sprite.SetFont: " + label + ": the font name is empty; a font is named by "
             "LoadFont(name, face, size)" + caller},
        {"Title", noTitle},  // another name came between
    };
    for (const auto& refusal : refusals)
    {
        const auto [picked, said] = pick(refusal.m_sFont);
        EXPECT_FALSE(picked) << (refusal.m_sFont ? refusal.m_sFont : "null");
        EXPECT_EQ(said, refusal.m_sSaid) << (refusal.m_sFont ? refusal.m_sFont : "null");
    }

    // Loaded, the font is picked without a word, and the text shows.
    WriteFontCache(m_Folder, "Blocks", 8, BlockFontMap(8, {{'L', 6}, {'a', 5}, {'p', 5}, {' ', 3}, {'1', 4}}));
    jmethodID loadFont = env->GetMethodID(Manager().GetGameObjectJClass(), "LoadFont",
                                          "(Ljava/lang/String;Ljava/lang/String;I)Z");
    EXPECT_TRUE(env->CallBooleanMethod(sprite->GetPeer(), loadFont, env->NewStringUTF("Title"),
                                       env->NewStringUTF("Blocks"), 8));
    Manager().CheckJavaException();
    const auto [picked, quiet] = pick("Title");
    EXPECT_TRUE(picked);
    EXPECT_EQ(quiet, "");
    CallJava(sprite->GetPeer(), "Say", "(Ljava/lang/String;)V", env->NewStringUTF("Lap 1"));
    ASSERT_NE(sprite->GetTextSprite(), nullptr);
    EXPECT_EQ(sprite->GetTextSprite()->GetText(), "Lap 1");
}

// --- Movies ----------------------------------------------------------------------------------------

// The movies of the test's player: they finish when the test says so, and are counted while they
// live.
struct STestMovies
{
    static inline int s_iLive = 0;
    static inline int s_iUpdates = 0;
    static inline bool s_bFinished = false;
    static inline std::vector<std::string> s_asFiles;
};

class CTestMovie final : public CSpriteMovie
{
public:
    CTestMovie() { ++STestMovies::s_iLive; }
    ~CTestMovie() override { --STestMovies::s_iLive; }
    void Update() override { ++STestMovies::s_iUpdates; }
    bool IsFinished() const override { return STestMovies::s_bFinished; }
};

std::unique_ptr<CSpriteMovie> MakeTestMovie(const char* file, int layoutMode)
{
    STestMovies::s_asFiles.push_back(std::string(file) + " " + std::to_string(layoutMode));
    return std::make_unique<CTestMovie>();
}

TEST_F(CSpriteVmTest, AFinishedMovieIsDeletedWhateverItsHandlerDoes)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    // Without a maker of the test's own, movies are sound's players: a file that is not there is
    // refused by name and leaves a movie that never ends.
    Sprite* early = Probe("early", 0, 0, 10, 10);
    for (int call = 0; call < 2; ++call)
        CallJava(early->GetPeer(), "PlayAVI", "(Ljava/lang/String;I)V", env->NewStringUTF("intro.avi"), 0);
    ASSERT_NE(early->GetMovie(), nullptr);
    EXPECT_FALSE(early->GetMovie()->IsFinished());
    const std::string log = CrashLog();
    const char* refused = "[CAVIFrameSource] the movie intro.avi cannot be played: the file cannot be opened\n";
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_EQ(log.find("is not built in"), std::string::npos);

    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());
    CreateRenderManagers(*m_Engine);
    SetSpriteMovieMaker(&MakeTestMovie);
    Sprite* screen = Probe("screen", 0, 0, 10, 10);
    Sprite* after = Probe("after", 0, 0, 10, 10);
    Display().AddSprite(after);
    Display().AddSprite(screen);
    auto play = [&](Sprite* sprite, const char* file) {
        CallJava(sprite->GetPeer(), "PlayAVI", "(Ljava/lang/String;I)V", env->NewStringUTF(file), 2);
    };

    // A second movie replaces the first; the name is cut to 1023 bytes.
    play(screen, "first.avi");
    play(screen, std::string(2000, 'n').c_str());
    EXPECT_EQ(STestMovies::s_iLive, 1);
    ASSERT_EQ(STestMovies::s_asFiles.size(), 2u);
    EXPECT_EQ(STestMovies::s_asFiles[1].size(), 1023u + 2u);
    play(after, "after.avi");
    Display().Render();
    EXPECT_EQ(STestMovies::s_iUpdates, 2);
    EXPECT_EQ(TakeJavaCalls(), "");

    // Finished: the handler runs, then the movie goes, also one the handler started.
    Plan(screen, "MovieFinished", "play");
    STestMovies::s_bFinished = true;
    Display().Render();
    EXPECT_EQ(TakeJavaCalls(), "screen MovieFinished;after MovieFinished");
    EXPECT_EQ(screen->GetMovie(), nullptr);
    EXPECT_EQ(after->GetMovie(), nullptr);
    EXPECT_EQ(STestMovies::s_iLive, 0);
    EXPECT_EQ(STestMovies::s_asFiles.back(), "second.avi 1");

    // A handler that deletes its sprite and then plays on it: the play is refused, the sprite lives
    // until the pass is over and then leaves the display; the sprites after it still draw.
    play(screen, "last.avi");
    play(after, "after.avi");
    Plan(screen, "MovieFinished", "delete and play");
    const int updates = STestMovies::s_iUpdates;
    Display().Render();
    EXPECT_EQ(TakeJavaCalls(), "screen MovieFinished;after MovieFinished");
    EXPECT_EQ(STestMovies::s_iUpdates, updates + 2);
    EXPECT_EQ(STestMovies::s_iLive, 0);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {after}));
    EXPECT_NE(CrashLog().find("WARNING: Sprite.PlayAVI: "), std::string::npos);

    play(after, "stop.avi");
    CallJava(after->GetPeer(), "StopAVI", "()V");
    EXPECT_EQ(STestMovies::s_iLive, 0);
    SetSpriteMovieMaker(nullptr);
    m_Engine->m_MaterialManager.Release();
    m_Engine->m_TextureManager.Release();
    m_Engine->m_RenderStateCache.Release();
}

// A finished movie's handler runs while the display walks its sprites: it may take its own sprite
// out of the display or move it last. The change waits until the walk is over, and every other
// sprite still draws (and hears of its own movie) in that pass. The walk went on from the list
// node the change had freed.
TEST_F(CSpriteVmTest, AFinishedMovieHandlerMayMoveOrRemoveItsOwnSprite)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());
    CreateRenderManagers(*m_Engine);
    SetSpriteMovieMaker(&MakeTestMovie);
    STestMovies::s_bFinished = true;
    const struct
    {
        const char* m_sAction;
        const char* m_sAfter;  // the display's sprites after the pass, by name
    } cases[] = {
        {"remove", "b c"},
        {"detach", "b c"},
        {"move top", "b c a"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sAction);
        Sprite* sprites[3] = {Probe("a", 0, 0, 10, 10), Probe("b", 0, 0, 10, 10), Probe("c", 0, 0, 10, 10)};
        for (int i = 2; i >= 0; --i)
            Display().AddSprite(sprites[i]);
        for (Sprite* sprite : sprites)
            CallJava(sprite->GetPeer(), "PlayAVI", "(Ljava/lang/String;I)V", env->NewStringUTF("movie.avi"), 0);
        Plan(sprites[0], "MovieFinished", test.m_sAction);
        Display().Render();
        EXPECT_EQ(TakeJavaCalls(), "a MovieFinished;b MovieFinished;c MovieFinished");
        std::string after;
        for (Sprite* sprite : TopLevel())
            after += (after.empty() ? "" : " ") + sprite->GetName();
        EXPECT_EQ(after, test.m_sAfter);
        for (Sprite* sprite : sprites)
            Display().RemoveSprite(sprite);
    }
    STestMovies::s_bFinished = false;
    SetSpriteMovieMaker(nullptr);
    m_Engine->m_MaterialManager.Release();
    m_Engine->m_TextureManager.Release();
    m_Engine->m_RenderStateCache.Release();
}
}  // namespace
