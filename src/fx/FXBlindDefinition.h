#pragma once

// A named full-screen colour flash of "BLIND_LIST" (FX.Blind) and its instance-parameter record.
#include "fx/FXDefinition.h"
#include "fx/FXKeys.h"

class CFXBlindDefinition : public CFXDefinition
{
public:
    explicit CFXBlindDefinition(const std::string& name);

    CFXInstanceParams* NewInstanceParams() override;
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object) override;

    CFXVectorKeys m_Colour;  // red, green, blue
    CFXFloatKeys m_Alpha;
    CFXBinding<4> m_ColourBinding;  // red, green, blue, alpha
};

class CFXBlindParams : public CFXInstanceParams
{
public:
    CFXBlindParams();

    // Red, green, blue, alpha: the four Java fields when all four are bound; else the colour
    // keys at t ((0, 0, 0) without) and the alpha keys (1 without).
    void GetColour(float t, float out[4]) const;

    const CScriptField* m_apFields[4] = {};
};
