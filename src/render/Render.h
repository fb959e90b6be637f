#pragma once

// The renderer's contract: everything other subsystems may use, and only this header is
// theirs to include. Each entry names its home header and what it promises. All of it runs on
// the main thread; everything that touches OpenGL needs the game's context current.

// --- OpenGL ------------------------------------------------------------------------------------
// Engine code calls OpenGL only through the run-time table (render/GLCalls.h): plain OpenGL
// names, routed through g_GLFunctions. No OpenGL library is linked.
#include "render/GLCalls.h"
// LoadOpenGLLibrary(name)   -> 0 loaded, 1 already loaded, 2 cannot load; "OpenGL32.dll" is the
//                              system's library. Call once before any window exists.
// UnloadOpenGLLibrary()     -> 0, or 1 when nothing was loaded; every entry then reports and stops.
// SetupExtensions()         -  fills GLCaps and the extension entries, writes "gl_ext.txt";
//                              the video device runs it after every context creation.
// GLCaps                    -  what the current context can do (texture units, multitexture,
//                              depth textures and compare, off-screen target).
// SwapBuffersGL(window)     -  presents the frame.
// CGLCallCounter            -  test seam: counts the calls through the table while it lives.

// --- Images and screenshots --------------------------------------------------------------------
#include "render/ImageLib.h"
// ImageLib::LoadImage(path)         -> JPEG, PNG or TGA picture (top row first), or null.
// ImageLib::LoadTextureImages(path) -> the images of a texture file (TMAP: its levels); null
//                                      only when the file does not open.
// CImage                            -  width, height, 8/16/24/32 bits per pixel, packed rows.
#include "render/Screenshot.h"
// TakeScreenshot()                  -  writes the viewport as the next "ScreenShotNNN.tga".
// WriteScreenTGA / WriteImageTGA / GrabScreenImage - the back buffer or an image as 24-bit TGA.
