// Writes FXProbe.java from the table the effect natives are registered from: for every FX and
// FXTexture native, one call per argument and per value out of its range (null for references,
// not-a-number, infinities and doubles beyond a float, the extreme ints, field names too long,
// a Vector with a component that is not a number), the other arguments in range. The VM test
// runs every call and expects a warning from each, naming the native and the probe's line.
//
//   MakeFXProbe <FXProbe.java>
#include "core/EngineGlobals.h"
#include "fx/FX.h"
#include "script/ScriptNatives.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string GoodValue(const std::string& type)
{
    if (type == "double")
        return "1.0";
    if (type == "int")
        return "1";
    if (type == "String")
        return "\"Good\"";
    return "new Vector(1, 1, 1)";
}

std::vector<std::string> BadValues(const std::string& type, bool fieldName)
{
    if (type == "double")
        return {"Double.NaN", "Double.POSITIVE_INFINITY", "Double.NEGATIVE_INFINITY", "-1e300"};
    if (type == "int")
        return {"Integer.MIN_VALUE", "Integer.MAX_VALUE"};
    if (type == "String")
    {
        if (fieldName)
            return {"(String) null", "\"f\".repeat(1100)"};
        return {"(String) null"};
    }
    return {"(Vector) null", "new Vector(Float.NaN, 1, 1)"};
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: MakeFXProbe <FXProbe.java>\n");
        return 2;
    }
    CEngineGlobals engine;
    g_pEngine = &engine;
    CScriptManager manager;
    engine.m_ScriptManager.Lend(&manager);
    manager.StartRecording();
    CFXGlobalManager::RegisterNatives();

    std::string calls;
    std::string table;
    int count = 0;
    for (const SNativeRecord& native : manager.GetNativeRecords())
    {
        // The host registers its own natives when it starts recording.
        if (native.m_sClass != "FX" && native.m_sClass != "FXTexture")
            continue;
        const bool fieldNames = native.m_sMethod.size() > 3 && native.m_sMethod.ends_with("Dyn");
        for (int argument = 1; argument <= native.m_uArgumentCount; ++argument)
        {
            const std::string type = JavaTypeOfSignature(native.m_sSignature, argument);
            for (const std::string& bad : BadValues(type, fieldNames))
            {
                // The numbers that are not finite which the native's rule gives a meaning reach it.
                const uint32_t bit = 1u << (argument - 1);
                if ((bad == "Double.NaN" && (native.m_uNaN & bit)) ||
                    (bad == "Double.POSITIVE_INFINITY" && (native.m_uPlusInfinity & bit)) ||
                    (bad == "Double.NEGATIVE_INFINITY" && (native.m_uMinusInfinity & bit)))
                    continue;
                std::string call = "((" + native.m_sClass + ") self)." + native.m_sMethod + "(";
                for (int n = 1; n <= native.m_uArgumentCount; ++n)
                    call += (n > 1 ? ", " : "") +
                            (n == argument ? bad : GoodValue(JavaTypeOfSignature(native.m_sSignature, n)));
                call += ")";
                table += "        \"" + native.m_sClass + "." + native.m_sMethod + native.m_sSignature + " " +
                         std::to_string(argument) + " " + type + "\",\n";
                calls += "\n    public static void Call" + std::to_string(count++) + "(GameObject self)\n    {\n        " +
                         call + ";\n    }\n";
            }
        }
    }
    engine.m_ScriptManager.Release();
    g_pEngine = nullptr;

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by MakeFXProbe from the effect natives' table: Call<n> makes call n of Calls, one\n"
        << "// argument out of its range, on the given FX or FXTexture object.\n"
        << "public class FXProbe\n{\n    public static final String[] Calls = {\n"
        << table << "    };\n" << calls << "}\n";
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "MakeFXProbe: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
