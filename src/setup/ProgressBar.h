#pragma once

#include "setup/InfScript.h"
#include "setup/InstallJob.h"
#include "setup/SkinCanvas.h"

#include <functional>

// The copy-progress bar that an install draws into the main window, skinned by "ProgressInfo":
// a background, a bar picture filled horizontally (copied once or tiled) or, with a travel, a
// picture moved vertically inside a mask.
class CSkinProgressBar : public IProgressTarget
{
public:
    // Reads the skin once per run: nothing is read again while the bar picture is loaded.
    void LoadSkin(const CInfScript& script);
    bool IsLoaded() const { return !m_Bar.IsEmpty(); }
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool IsVisible() const { return m_bVisible; }
    // Redraws the window the bar lies in (and keeps the installer's windows answering).
    void SetRedraw(std::function<void()> redraw) { m_fnRedraw = std::move(redraw); }

    void Start(int total) override;
    void Step() override;
    void Update() override;

    // Draws the bar into the main window's frame.
    void Draw(CSkinImage& canvas) const;

    int Position() const { return m_iPosition; }
    int Total() const { return m_iTotal; }

    CSkinImage m_Mask;
    CSkinImage m_Background;
    CSkinImage m_Bar;
    CSkinRegion m_MaskRegion;
    int m_iX = 0;
    int m_iY = 0;
    int m_iTravel = 0;
    int m_iSplitRow = 0;
    int m_iStep = 1;
    int m_iMode = 0;
    int m_iLength = 0;
    int m_iOffset = 0;

private:
    int m_iTotal = 1;
    int m_iPosition = 0;
    bool m_bVisible = false;
    std::function<void()> m_fnRedraw;
};
