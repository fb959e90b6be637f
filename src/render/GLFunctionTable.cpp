#include "render/GLFunctionTable.h"
#include "render/Render.h"

#include "core/Log.h"
#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

CGLFunctionTable g_GLFunctions;
CGLCaps GLCaps;

namespace
{

// Counts the contexts set up: GL names of an older context are gone with it.
uint32_t g_uContextGeneration = 0;

bool g_bLibraryLoaded = false;
// Set by unloading: from then on every entry fetched is the stub.
bool g_bUnloaded = false;

// The extension strings are looked at through a working copy of this size, as the renderer
// always has; a longer string is cut.
constexpr size_t ExtensionCopySize = 16384;

enum EGLEntry : size_t
{
#define PW_GL_CORE_INDEX(name) eEntry_##name,
#define PW_GL_EXTENSION_INDEX(type, name) eEntry_##name,
    PW_GL_CORE_FUNCTIONS(PW_GL_CORE_INDEX)
    PW_GL_MULTITEXTURE_FUNCTIONS(PW_GL_EXTENSION_INDEX)
    PW_GL_FRAMEBUFFER_FUNCTIONS(PW_GL_EXTENSION_INDEX)
#undef PW_GL_CORE_INDEX
#undef PW_GL_EXTENSION_INDEX
    EntryCount
};

constexpr const char* EntryNames[EntryCount] = {
#define PW_GL_CORE_NAME(name) #name,
#define PW_GL_EXTENSION_NAME(type, name) #name,
    PW_GL_CORE_FUNCTIONS(PW_GL_CORE_NAME)
    PW_GL_MULTITEXTURE_FUNCTIONS(PW_GL_EXTENSION_NAME)
    PW_GL_FRAMEBUFFER_FUNCTIONS(PW_GL_EXTENSION_NAME)
#undef PW_GL_CORE_NAME
#undef PW_GL_EXTENSION_NAME
};

[[noreturn]] void ReportCallAfterUnload()
{
    DebugPrintf("GL function called after deintialization\n");
    // Returning would hand drawing code a result that was never produced.
    std::abort();
}

// One stub per signature, so that every entry keeps its own type.
template <class F> struct SStub;
template <class R, class... A> struct SStub<R (*)(A...)>
{
    static R Call(A...) { ReportCallAfterUnload(); }
};

// Stand-ins for the multitexture entries that single-unit drawing calls unconditionally.
template <class F> struct SNoOp;
template <class... A> struct SNoOp<void (*)(A...)>
{
    static void Call(A...) {}
};

template <class F> F Fetch(const char* name)
{
    if (g_bUnloaded)
        return &SStub<F>::Call;
    return reinterpret_cast<F>(GetGLProcAddress(name));
}

#define PW_GL_FETCH_CORE(name) g_GLFunctions.name = Fetch<decltype(g_GLFunctions.name)>(#name);
#define PW_GL_FETCH_EXTENSION(type, name) g_GLFunctions.name = Fetch<type>(#name);
#define PW_GL_STUB_EXTENSION(type, name) g_GLFunctions.name = &SStub<type>::Call;

void FillCoreEntries()
{
    PW_GL_CORE_FUNCTIONS(PW_GL_FETCH_CORE)
}

// Counting seam: the driver's entries are kept here while the table holds counting thunks.
CGLFunctionTable g_RealFunctions;
int g_aCallCounts[EntryCount];
bool g_bCounting = false;

template <size_t Index, auto Member, class F> struct SCountingThunk;
template <size_t Index, auto Member, class R, class... A>
struct SCountingThunk<Index, Member, R (*)(A...)>
{
    static R Call(A... arguments)
    {
        ++g_aCallCounts[Index];
        return (g_RealFunctions.*Member)(arguments...);
    }
};

// Copies the first ExtensionCopySize - 1 characters of an extension string.
std::string WorkingCopy(const char* extensions)
{
    return std::string(extensions, strnlen(extensions, ExtensionCopySize - 1));
}

void WriteTokens(FILE* file, const std::string& extensions)
{
    size_t start = 0;
    while (start < extensions.size())
    {
        size_t end = extensions.find(' ', start);
        if (end == std::string::npos)
            end = extensions.size();
        if (end > start)
            fprintf(file, "%s\n", extensions.substr(start, end - start).c_str());
        start = end + 1;
    }
}

bool Has(const std::string& extensions, const char* name)
{
    return extensions.find(name) != std::string::npos;
}

void FetchMultitexture()
{
    PW_GL_MULTITEXTURE_FUNCTIONS(PW_GL_FETCH_EXTENSION)
}

void UseMultitextureStandIns()
{
    g_GLFunctions.glActiveTextureARB = &SNoOp<PFNGLACTIVETEXTUREARBPROC>::Call;
    g_GLFunctions.glClientActiveTextureARB = &SNoOp<PFNGLCLIENTACTIVETEXTUREARBPROC>::Call;
    g_GLFunctions.glMultiTexCoord2fvARB = &SNoOp<PFNGLMULTITEXCOORD2FVARBPROC>::Call;
    g_GLFunctions.glMultiTexCoord3fvARB = &SNoOp<PFNGLMULTITEXCOORD3FVARBPROC>::Call;
    g_GLFunctions.glMultiTexCoord2fARB = &SNoOp<PFNGLMULTITEXCOORD2FARBPROC>::Call;
    g_GLFunctions.glMultiTexCoord3fARB = &SNoOp<PFNGLMULTITEXCOORD3FARBPROC>::Call;
}

void FetchFramebuffer()
{
    PW_GL_FRAMEBUFFER_FUNCTIONS(PW_GL_FETCH_EXTENSION)
}

} // namespace

int LoadOpenGLLibrary(const char* name)
{
    if (g_bLibraryLoaded)
        return 1;
    std::string lowered = name ? name : "";
    for (char& c : lowered)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    // The Windows library name stands for the system's own driver library.
    const char* path = (lowered.empty() || lowered == "opengl32.dll") ? nullptr : name;
    if (!LoadGLLibrary(path))
        return 2;
    g_bLibraryLoaded = true;
    g_bUnloaded = false;
    FillCoreEntries();
    return 0;
}

int UnloadOpenGLLibrary()
{
    if (!g_bLibraryLoaded)
        return 1;
    g_bUnloaded = true;
    FillCoreEntries();
    // The extension entries point into the library as well: they get the stub too, so that a
    // late call is reported instead of jumping into freed code.
    PW_GL_MULTITEXTURE_FUNCTIONS(PW_GL_STUB_EXTENSION)
    PW_GL_FRAMEBUFFER_FUNCTIONS(PW_GL_STUB_EXTENSION)
    UnloadGLLibrary();
    g_bLibraryLoaded = false;
    return 0;
}

bool IsOpenGLLibraryLoaded()
{
    return g_bLibraryLoaded;
}

bool IsOpenGLLibraryUnloaded()
{
    return g_bUnloaded;
}

void SetupExtensions()
{
    const std::string windowSystem = WorkingCopy(g_bUnloaded ? "" : GetGLWindowSystemExtensions());

    const char* glExtensions = reinterpret_cast<const char*>(g_GLFunctions.glGetString(GL_EXTENSIONS));
    if (!glExtensions)
    {
        const int units = GLCaps.nTextureUnits;
        GLCaps = CGLCaps {};
        GLCaps.nTextureUnits = units;
        return;
    }
    const std::string gl = WorkingCopy(glExtensions);

    if (FILE* file = OpenFileOrWarn("SetupExtensions", "gl_ext.txt", "w"))
    {
        WriteTokens(file, gl);
        WriteTokens(file, windowSystem);
        fclose(file);
    }

    GLCaps.bEnvCombine = Has(gl, "GL_EXT_texture_env_combine");
    GLCaps.b3DFXGamma = Has(gl, "WGL_3DFX_gamma_control");
    GLCaps.bMultitexture = Has(gl, "GL_ARB_multitexture");
    if (GLCaps.bMultitexture)
    {
        FetchMultitexture();
        GLint units = 0;
        g_GLFunctions.glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        GLCaps.nTextureUnits = units;
    }
    else
    {
        GLCaps.nTextureUnits = 0;
        UseMultitextureStandIns();
    }
    GLCaps.bDepthTextureSGIX = Has(gl, "GL_ARB_depth_texture");
    GLCaps.bShadowSGIX = Has(gl, "GL_ARB_shadow");
    GLCaps.bEdgeClamp = Has(gl, "GL_EXT_texture_edge_clamp");
    GLCaps.bPBufferARB = Has(gl, "GL_EXT_framebuffer_object");
    GLCaps.bPixelFormatARB = GLCaps.bPBufferARB;
    if (GLCaps.bPBufferARB)
        FetchFramebuffer();
    ++g_uContextGeneration;
}

uint32_t GetContextGeneration()
{
    return g_uContextGeneration;
}

void SwapBuffersGL(CWindow& window)
{
    window.SwapBuffers();
}

CGLCallCounter::CGLCallCounter()
{
    if (g_bCounting)
    {
        // One counter at a time: a second would take the first one's thunks for the driver.
        CrashLogPrintf("[CGLCallCounter] counting already\n");
        std::abort();
    }
    g_bCounting = true;
    g_RealFunctions = g_GLFunctions;
    Reset();
#define PW_GL_COUNT_ENTRY(name)                                                                  \
    if (g_RealFunctions.name)                                                                    \
        g_GLFunctions.name =                                                                     \
            &SCountingThunk<eEntry_##name, &CGLFunctionTable::name, decltype(g_GLFunctions.name)>::Call;
#define PW_GL_COUNT_EXTENSION(type, name) PW_GL_COUNT_ENTRY(name)
    PW_GL_CORE_FUNCTIONS(PW_GL_COUNT_ENTRY)
    PW_GL_MULTITEXTURE_FUNCTIONS(PW_GL_COUNT_EXTENSION)
    PW_GL_FRAMEBUFFER_FUNCTIONS(PW_GL_COUNT_EXTENSION)
#undef PW_GL_COUNT_ENTRY
#undef PW_GL_COUNT_EXTENSION
}

CGLCallCounter::~CGLCallCounter()
{
    g_GLFunctions = g_RealFunctions;
    g_bCounting = false;
}

int CGLCallCounter::Count(std::string_view name) const
{
    for (size_t i = 0; i < EntryCount; ++i)
        if (name == EntryNames[i])
            return g_aCallCounts[i];
    return -1;
}

int CGLCallCounter::Total() const
{
    int total = 0;
    for (int count : g_aCallCounts)
        total += count;
    return total;
}

void CGLCallCounter::Reset()
{
    for (int& count : g_aCallCounts)
        count = 0;
}
