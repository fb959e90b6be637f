/*
 * Returns a view's reflection texture on destruction and holds the tree switch.
 */
#include "landscape/LandscapeLevel.h"

#include "landscape/LandscapeFile.h"

CWaterView::~CWaterView()
{
    LandscapeFile::ReleaseTexture(m_pReflection);
}

bool& TreesDisabled()
{
    static bool disabled = false;
    return disabled;
}
