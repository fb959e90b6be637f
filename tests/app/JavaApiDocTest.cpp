// The Java API reference the build writes lists what the registrars register, read back from the
// file: every native of every class with its signature, and every handler binding.
#include "app/EngineRegistrars.h"
#include "script/HandlerBindings.h"
#include "script/ScriptManager.h"

#include "TestEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{
TEST(JavaApiDocTest, TheReferenceListsEveryRegisteredNativeAndHandler)
{
    CTestEngine engine;
    CScriptManager manager;
    engine->m_ScriptManager.Lend(&manager);
    manager.StartRecording();
    InstallEngineRegistrars();
    manager.RegisterJavaClasses();

    std::ifstream file(BinaryDir() + "/docs/JavaAPI.md");
    ASSERT_TRUE(file) << "the build did not write docs/JavaAPI.md";
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();

    // Rows by section: "## Class", then "### Natives" or "### Handlers" tables.
    std::set<std::string> natives, handlers;
    size_t nativeRows = 0, handlerRows = 0;
    std::string className, table, line;
    std::istringstream lines(text);
    while (std::getline(lines, line))
    {
        if (line.rfind("## ", 0) == 0)
            className = line.substr(3);
        else if (line.rfind("### ", 0) == 0)
            table = line.substr(4);
        else if (table == "Natives" && line.rfind("| `", 0) == 0)
        {
            // | `int AttachSound(String)` | `(Ljava/lang/String;)I` | ...
            const size_t nameEnd = line.find('(');
            const size_t nameStart = line.rfind(' ', nameEnd) + 1;
            const size_t signatureStart = line.find("| `", nameEnd) + 3;
            const size_t signatureEnd = line.find('`', signatureStart);
            natives.insert(className + "." + line.substr(nameStart, nameEnd - nameStart) +
                           line.substr(signatureStart, signatureEnd - signatureStart));
            ++nativeRows;
        }
        else if (table == "Handlers" && line.size() > 2 && line[0] == '|' && std::isdigit(uint8_t(line[2])))
        {
            handlers.insert(className + " " + line.substr(2, line.find(' ', 2) - 2));
            ++handlerRows;
        }
    }

    std::set<std::string> registered, bound;
    for (const SNativeRecord& native : manager.GetNativeRecords())
        registered.insert(native.m_sClass + "." + native.m_sMethod + native.m_sSignature);
    for (const SHandlerBinding* binding : manager.GetBoundHandlers())
        bound.insert(std::string(binding->m_sClass) + " " + std::to_string(binding->m_uId));
    EXPECT_EQ(nativeRows, manager.GetNativeRecords().size());
    EXPECT_EQ(handlerRows, manager.GetBoundHandlers().size());
    EXPECT_EQ(natives, registered);
    EXPECT_EQ(handlers, bound);
    EXPECT_GT(nativeRows, 200u);

    for (const char* known : {
             "| `void SetPosition(Vector)` | `(LVector;)V` | a live ControlObject | - | - | Moves the object to a point "
             "of its parent's space |\n",
             "| `void SetSoundVolume(int, float)` | `(IF)V` | a live ControlObject | - | 2 | Sets the volume (0 to 1) of "
             "an attached sound |\n",
             "| `static String Get(String)` | `(Ljava/lang/String;)Ljava/lang/String;` | static | - | - | The text with "
             "every &key& replaced by the text table's text of the key |\n",
             "| `int LoadStamp(String)` | `(Ljava/lang/String;)I` | a live Module | - | - | Loads a path-map stamp from a "
             "file; its id, or -1 |\n",
             // What a game programmer must know of OnFrame: no step, and only near a view's camera.
             "| 1 | `OnFrame` | `()V` | every frame, with no time step (GetTime gives the game's time): on the game "
             "object, on each active level and its views' cameras, and on the level's objects that are in its grid "
             "and within the active box round an active view's camera (Module.SetExtents), out of the grid "
             "(ControlObject.OutOfGridObject), or plain GameObjects activated on it; a level without a view updates "
             "no object of its grid |\n",
             "| `void ActivateOnModule()` | `()V` | a live GameObject | - | - | Puts the object into its level's grid, "
             "where it is drawn, and updated (OnFrame, animation, movement) only within the active box round an "
             "active view's camera; a plain GameObject gets OnFrame and OnPostUpdate every frame |\n",
             "| 18 | `OnTakeDamage` | `(FLGameObject;LVector;LVector;I)V` | when ControlObject.TakeDamage is called on "
             "the object, with its five arguments |\n",
         })
        EXPECT_NE(text.find(known), std::string::npos) << known;
    engine->m_ScriptManager.Release();
}
}  // namespace
