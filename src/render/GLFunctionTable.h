#pragma once

// The engine's OpenGL entry points. Nothing links an OpenGL library: every entry is fetched at
// run time from the driver library, and engine code calls OpenGL through "render/GLCalls.h",
// which points each OpenGL name at its entry here.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <string_view>

class CWindow;

// The OpenGL 1.1 functions that every driver library exports, glAccum to glViewport.
#define PW_GL_CORE_FUNCTIONS(X) \
    X(glAccum) X(glAlphaFunc) X(glAreTexturesResident) X(glArrayElement) X(glBegin) \
    X(glBindTexture) X(glBitmap) X(glBlendFunc) X(glCallList) X(glCallLists) X(glClear) \
    X(glClearAccum) X(glClearColor) X(glClearDepth) X(glClearIndex) X(glClearStencil) \
    X(glClipPlane) X(glColor3b) X(glColor3bv) X(glColor3d) X(glColor3dv) X(glColor3f) X(glColor3fv) \
    X(glColor3i) X(glColor3iv) X(glColor3s) X(glColor3sv) X(glColor3ub) X(glColor3ubv) \
    X(glColor3ui) X(glColor3uiv) X(glColor3us) X(glColor3usv) X(glColor4b) X(glColor4bv) \
    X(glColor4d) X(glColor4dv) X(glColor4f) X(glColor4fv) X(glColor4i) X(glColor4iv) X(glColor4s) \
    X(glColor4sv) X(glColor4ub) X(glColor4ubv) X(glColor4ui) X(glColor4uiv) X(glColor4us) \
    X(glColor4usv) X(glColorMask) X(glColorMaterial) X(glColorPointer) X(glCopyPixels) \
    X(glCopyTexImage1D) X(glCopyTexImage2D) X(glCopyTexSubImage1D) X(glCopyTexSubImage2D) \
    X(glCullFace) X(glDeleteLists) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) \
    X(glDepthRange) X(glDisable) X(glDisableClientState) X(glDrawArrays) X(glDrawBuffer) \
    X(glDrawElements) X(glDrawPixels) X(glEdgeFlag) X(glEdgeFlagPointer) X(glEdgeFlagv) X(glEnable) \
    X(glEnableClientState) X(glEnd) X(glEndList) X(glEvalCoord1d) X(glEvalCoord1dv) \
    X(glEvalCoord1f) X(glEvalCoord1fv) X(glEvalCoord2d) X(glEvalCoord2dv) X(glEvalCoord2f) \
    X(glEvalCoord2fv) X(glEvalMesh1) X(glEvalMesh2) X(glEvalPoint1) X(glEvalPoint2) \
    X(glFeedbackBuffer) X(glFinish) X(glFlush) X(glFogf) X(glFogfv) X(glFogi) X(glFogiv) \
    X(glFrontFace) X(glFrustum) X(glGenLists) X(glGenTextures) X(glGetBooleanv) X(glGetClipPlane) \
    X(glGetDoublev) X(glGetError) X(glGetFloatv) X(glGetIntegerv) X(glGetLightfv) X(glGetLightiv) \
    X(glGetMapdv) X(glGetMapfv) X(glGetMapiv) X(glGetMaterialfv) X(glGetMaterialiv) \
    X(glGetPixelMapfv) X(glGetPixelMapuiv) X(glGetPixelMapusv) X(glGetPointerv) \
    X(glGetPolygonStipple) X(glGetString) X(glGetTexEnvfv) X(glGetTexEnviv) X(glGetTexGendv) \
    X(glGetTexGenfv) X(glGetTexGeniv) X(glGetTexImage) X(glGetTexLevelParameterfv) \
    X(glGetTexLevelParameteriv) X(glGetTexParameterfv) X(glGetTexParameteriv) X(glHint) \
    X(glIndexMask) X(glIndexPointer) X(glIndexd) X(glIndexdv) X(glIndexf) X(glIndexfv) X(glIndexi) \
    X(glIndexiv) X(glIndexs) X(glIndexsv) X(glIndexub) X(glIndexubv) X(glInitNames) \
    X(glInterleavedArrays) X(glIsEnabled) X(glIsList) X(glIsTexture) X(glLightModelf) \
    X(glLightModelfv) X(glLightModeli) X(glLightModeliv) X(glLightf) X(glLightfv) X(glLighti) \
    X(glLightiv) X(glLineStipple) X(glLineWidth) X(glListBase) X(glLoadIdentity) X(glLoadMatrixd) \
    X(glLoadMatrixf) X(glLoadName) X(glLogicOp) X(glMap1d) X(glMap1f) X(glMap2d) X(glMap2f) \
    X(glMapGrid1d) X(glMapGrid1f) X(glMapGrid2d) X(glMapGrid2f) X(glMaterialf) X(glMaterialfv) \
    X(glMateriali) X(glMaterialiv) X(glMatrixMode) X(glMultMatrixd) X(glMultMatrixf) X(glNewList) \
    X(glNormal3b) X(glNormal3bv) X(glNormal3d) X(glNormal3dv) X(glNormal3f) X(glNormal3fv) \
    X(glNormal3i) X(glNormal3iv) X(glNormal3s) X(glNormal3sv) X(glNormalPointer) X(glOrtho) \
    X(glPassThrough) X(glPixelMapfv) X(glPixelMapuiv) X(glPixelMapusv) X(glPixelStoref) \
    X(glPixelStorei) X(glPixelTransferf) X(glPixelTransferi) X(glPixelZoom) X(glPointSize) \
    X(glPolygonMode) X(glPolygonOffset) X(glPolygonStipple) X(glPopAttrib) X(glPopClientAttrib) \
    X(glPopMatrix) X(glPopName) X(glPrioritizeTextures) X(glPushAttrib) X(glPushClientAttrib) \
    X(glPushMatrix) X(glPushName) X(glRasterPos2d) X(glRasterPos2dv) X(glRasterPos2f) \
    X(glRasterPos2fv) X(glRasterPos2i) X(glRasterPos2iv) X(glRasterPos2s) X(glRasterPos2sv) \
    X(glRasterPos3d) X(glRasterPos3dv) X(glRasterPos3f) X(glRasterPos3fv) X(glRasterPos3i) \
    X(glRasterPos3iv) X(glRasterPos3s) X(glRasterPos3sv) X(glRasterPos4d) X(glRasterPos4dv) \
    X(glRasterPos4f) X(glRasterPos4fv) X(glRasterPos4i) X(glRasterPos4iv) X(glRasterPos4s) \
    X(glRasterPos4sv) X(glReadBuffer) X(glReadPixels) X(glRectd) X(glRectdv) X(glRectf) X(glRectfv) \
    X(glRecti) X(glRectiv) X(glRects) X(glRectsv) X(glRenderMode) X(glRotated) X(glRotatef) \
    X(glScaled) X(glScalef) X(glScissor) X(glSelectBuffer) X(glShadeModel) X(glStencilFunc) \
    X(glStencilMask) X(glStencilOp) X(glTexCoord1d) X(glTexCoord1dv) X(glTexCoord1f) \
    X(glTexCoord1fv) X(glTexCoord1i) X(glTexCoord1iv) X(glTexCoord1s) X(glTexCoord1sv) \
    X(glTexCoord2d) X(glTexCoord2dv) X(glTexCoord2f) X(glTexCoord2fv) X(glTexCoord2i) \
    X(glTexCoord2iv) X(glTexCoord2s) X(glTexCoord2sv) X(glTexCoord3d) X(glTexCoord3dv) \
    X(glTexCoord3f) X(glTexCoord3fv) X(glTexCoord3i) X(glTexCoord3iv) X(glTexCoord3s) \
    X(glTexCoord3sv) X(glTexCoord4d) X(glTexCoord4dv) X(glTexCoord4f) X(glTexCoord4fv) \
    X(glTexCoord4i) X(glTexCoord4iv) X(glTexCoord4s) X(glTexCoord4sv) X(glTexCoordPointer) \
    X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi) X(glTexEnviv) X(glTexGend) X(glTexGendv) X(glTexGenf) \
    X(glTexGenfv) X(glTexGeni) X(glTexGeniv) X(glTexImage1D) X(glTexImage2D) X(glTexParameterf) \
    X(glTexParameterfv) X(glTexParameteri) X(glTexParameteriv) X(glTexSubImage1D) \
    X(glTexSubImage2D) X(glTranslated) X(glTranslatef) X(glVertex2d) X(glVertex2dv) X(glVertex2f) \
    X(glVertex2fv) X(glVertex2i) X(glVertex2iv) X(glVertex2s) X(glVertex2sv) X(glVertex3d) \
    X(glVertex3dv) X(glVertex3f) X(glVertex3fv) X(glVertex3i) X(glVertex3iv) X(glVertex3s) \
    X(glVertex3sv) X(glVertex4d) X(glVertex4dv) X(glVertex4f) X(glVertex4fv) X(glVertex4i) \
    X(glVertex4iv) X(glVertex4s) X(glVertex4sv) X(glVertexPointer) X(glViewport)

// Multitexture entries, fetched when the context has GL_ARB_multitexture.
#define PW_GL_MULTITEXTURE_FUNCTIONS(X) \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
    X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB) \
    X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB) \
    X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB) \
    X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB) \
    X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB) \
    X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB) \
    X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB) \
    X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB) \
    X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB) \
    X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB) \
    X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
    X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB) \
    X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB) \
    X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB) \
    X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB) \
    X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB) \
    X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB) \
    X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB) \
    X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
    X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB) \
    X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB) \
    X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB) \
    X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB) \
    X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB) \
    X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB) \
    X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB) \
    X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB) \
    X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB) \
    X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB) \
    X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB) \
    X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB) \
    X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB)

// Framebuffer-object entries (the off-screen shadow target), fetched when the context has
// GL_EXT_framebuffer_object.
#define PW_GL_FRAMEBUFFER_FUNCTIONS(X) \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)

// One process-wide table. The core entries are written when the library is loaded or unloaded,
// the extension entries at every context creation; between those, drawing only reads them.
struct CGLFunctionTable
{
#define PW_GL_CORE_ENTRY(name) decltype(&::name) name = nullptr;
#define PW_GL_EXTENSION_ENTRY(type, name) type name = nullptr;
    PW_GL_CORE_FUNCTIONS(PW_GL_CORE_ENTRY)
    PW_GL_MULTITEXTURE_FUNCTIONS(PW_GL_EXTENSION_ENTRY)
    PW_GL_FRAMEBUFFER_FUNCTIONS(PW_GL_EXTENSION_ENTRY)
#undef PW_GL_CORE_ENTRY
#undef PW_GL_EXTENSION_ENTRY
};

extern CGLFunctionTable g_GLFunctions;

// What the current context can do; refreshed at every context creation (all 0 until then).
// The driver is asked with plain substring searches of its extension string, as the renderer
// always has. On GLX the shadow-map road rests on the ARB and framebuffer-object extensions:
// the fields keep the names of the extensions the renderer was written against.
struct CGLCaps
{
    int bMultitexture = 0;      // GL_ARB_multitexture
    int nTextureUnits = 0;      // GL_MAX_TEXTURE_UNITS_ARB with multitexture, else 0
    int bEnvCombine = 0;        // GL_EXT_texture_env_combine
    int bEdgeClamp = 0;         // GL_EXT_texture_edge_clamp
    int bDepthTextureSGIX = 0;  // depth textures: GL_ARB_depth_texture
    int bShadowSGIX = 0;        // depth compare: GL_ARB_shadow
    int bPBufferARB = 0;        // off-screen target: GL_EXT_framebuffer_object
    int bPixelFormatARB = 0;    // its format choice: GL_EXT_framebuffer_object as well
    int b3DFXGamma = 0;         // WGL_3DFX_gamma_control (never on GLX; gamma uses the window ramp)
};

extern CGLCaps GLCaps;

// LoadOpenGLLibrary (Render.h) fills the core entries; another name than "OpenGL32.dll" is a
// library path, and a failed load leaves the table as it was. UnloadOpenGLLibrary points every
// entry, extension entries included, at a stub that reports the call and stops the process,
// then frees the library.

bool IsOpenGLLibraryLoaded();
// True once the library has been unloaded, until it is loaded again: names made through it are
// gone with the driver.
bool IsOpenGLLibraryUnloaded();

// Fills the extension entries and GLCaps for the context current now and writes the
// extension list "gl_ext.txt" to the working folder. Run after every context creation.
void SetupExtensions();

// Test seam: while one of these lives, every call through the table (core and extension
// entries) is counted per entry on its way to the driver. One at a time; do not load, unload or create a
// context while counting: the table is put back as it was when counting began.
class CGLCallCounter
{
public:
    CGLCallCounter();
    ~CGLCallCounter();
    CGLCallCounter(const CGLCallCounter&) = delete;
    CGLCallCounter& operator=(const CGLCallCounter&) = delete;

    // Calls of one entry ("glEnable") since construction or the last Reset; -1 for a name
    // that is not in the table.
    int Count(std::string_view name) const;
    int Total() const;
    void Reset();
};
